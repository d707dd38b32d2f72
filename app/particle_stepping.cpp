/*
 * Holds the stepping settings in one file-local value, all zero until set up.
 */
#include "app/particle_stepping.h"

namespace zelko {

namespace {
particle_stepping g_stepping;
}

const particle_stepping& particleStepping() { return g_stepping; }

void setupParticleStepping() { g_stepping = {0.1f, 0.001f, 0.01f}; }

void shutdownParticleStepping() { g_stepping = {}; }

}  // namespace zelko
