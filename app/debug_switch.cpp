/*
 * Stores the debug flag in one file-local boolean, off at start.
 */
#include "app/debug_switch.h"

namespace zelko::debug {

namespace {
bool g_on = false;
}

void toggleDebug(bool on) { g_on = on; }
bool getDebugFlag() { return g_on; }

}  // namespace zelko::debug
