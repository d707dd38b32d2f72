// The foundation's global script functions (registered with the empty class
// name, so they are globals of the script state).
#include "foundation/script_functions.h"

#include "foundation/json/value.h"
#include "foundation/scripting/registration.h"

namespace {

void bind_scandir(zelko::script::registrar& r) { r.global<&zelko::scandir>("scandir"); }

void bind_time_log(zelko::script::registrar& r) {
  r.global<&zelko::get_current_sec>("get_current_sec")
      .global<&zelko::get_current_usec>("get_current_usec")
      .global<&zelko::makeTime>("makeTime")
      .global<&zelko::localTime>("localTime", true)
      .global<&zelko::consoleLog>("consoleLog")
      .global<&zelko::object_count_str>("object_count_str");
}

}  // namespace

ZELKO_REGISTRATION_SLOT("globals.scandir", bind_scandir)
ZELKO_REGISTRATION_SLOT("globals.time_log", bind_time_log)
