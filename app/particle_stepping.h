// The particle engine's global stepping, set once by the application's init:
// a single step is clamped to 0.1 s, and longer steps are split adaptively
// into pieces of 0.001 s to 0.01 s. The particle systems read these settings
// when they advance. Main thread only; times in seconds.
#pragma once

namespace zelko {

struct particle_stepping {
  float clamp_step = 0;     // 0: not set up
  float min_step = 0;
  float max_step = 0;
};

// The settings in force.
const particle_stepping& particleStepping();
void setupParticleStepping();
// Back to "not set up" (the shutdown of the particle engine).
void shutdownParticleStepping();

}  // namespace zelko
