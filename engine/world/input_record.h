// The input record the shell fills for every input event, and the touch
// points inside it. The main window copies a record into a pEvent for its
// world; the scripts read both through the event's data members.
// Positions and movements in design units. Plain values, main thread only.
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

// Key and button flags of ck_status.
enum : uint8_t {
  ecks_ctrl = 1,
  ecks_alt = 2,
  ecks_shift = 4,
  ecks_left = 8,
  ecks_mid = 16,
  ecks_right = 32,
};

}  // namespace zelko

namespace zelko::sys {

// One input record; every field starts at zero and the shell sets those
// its event has. Polymorphic: the world's pEvent derives from it.
struct input_record {
  input_record() = default;
  input_record(const input_record&) = default;
  input_record& operator=(const input_record&) = default;
  virtual ~input_record() = default;

  uint8_t reserved = 0;
  uint8_t ck_status = 0;
  uint32_t type = 0;  // an et_ value
  uint32_t code = 0;  // an ec_ value
  int32_t key = 0;
  float x = 0, y = 0;
  float z = 0;
  float dx = 0, dy = 0;
  float ax = 0, ay = 0;
  int32_t touchCount = 0;
  pTouchPoint touches[3];
  // Event payload: keyboard text events carry UTF-8 text here, valid during
  // the call only.
  void* data = nullptr;
};

}  // namespace zelko::sys

ZELKO_SCRIPT_VALUE(zelko::pTouchPoint, void)
