// Seedable pseudo-random generator for the scripts: MT19937 with its
// standard seeding, generation and tempering, plus one range operation.
// Main thread only (reached from scripts). Ownership: counted (pScriptable);
// each generator's state is its own.
#pragma once

#include <cstdint>

#include "foundation/fcounter.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko {

class pRandom : public script::pScriptable {
 public:
  // A new generator is seeded with 5489, the generator's standard default,
  // so draws before initialize() are defined and reproducible.
  pRandom();
  virtual const char* className() { return "pRandom"; }

  // Seeds the state; the sequence restarts from the new seed.
  void initialize(uint32_t seed);
  // min + (draw mod (max - min + 1)) in unsigned 32-bit arithmetic; a span of
  // 0 (min 0, max -1, or any full range) gives min + draw. Always consumes
  // one draw.
  uint32_t random(int32_t min, int32_t max);

 private:
  uint32_t next();

  fcounter_of<pRandom> _counter;
  uint32_t _state[624];
  uint16_t _index;
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::pRandom, void)
