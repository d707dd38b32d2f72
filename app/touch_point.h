// One touch of an input event, as the shell fills it: a plain value record
// (no count). An input event holds up to three of them one after the other.
// Positions and movements in design units.
#pragma once

#include <cstdint>

#include "foundation/scripting/proc_info.h"

namespace zelko {

struct pTouchPoint {
  float x = 0;
  float y = 0;
  float dx = 0;  // movement since the touch's previous position
  float dy = 0;
  float ax = 0;  // the shell stores x here too
  float ay = 0;
  int32_t tapCount = 0;
  int32_t phase = 0;  // a TOUCH_PHASE_* value
};

static_assert(sizeof(pTouchPoint) == 32);

}  // namespace zelko

ZELKO_SCRIPT_VALUE(zelko::pTouchPoint, void)
