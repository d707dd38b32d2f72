// The logic interval: how long one logic step stands for, in 0.1 ms units
// (333 is a thirtieth of a second). The frame drive runs a logic step on
// every refresh when it is exactly 166 and on every second refresh otherwise;
// the particle systems advance by interval / 10000 seconds per step.
// Scripts set it through the application's setters below. Main thread only.
#pragma once

#include <cstdint>

namespace zelko {

constexpr int32_t initial_logic_interval = 333;
// The one interval that runs a logic step on every display refresh.
constexpr int32_t every_refresh_interval = 166;

int32_t get_logic_interval();
// setRenderInterval: any value.
void set_logic_interval(uint32_t interval);
// setGameSpeedUp: 166 when on, 222 when off.
void set_game_speed_up(bool on);
// setFpsScale: the first accepted call remembers the current interval as the
// base; each call then sets base / scale, truncated toward zero. A scale at
// or below 0 (or not a number) is ignored with a log line: dividing by it
// would make the interval meaningless. Returns whether it was applied.
bool set_fps_scale(float scale);

// Back to the start state (interval 333, no base); for tests.
void reset_logic_interval();

}  // namespace zelko
