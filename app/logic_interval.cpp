/*
 * Keeps the logic interval and the setFpsScale base in file-local state. The base is taken once,
 * by the first accepted scale, and is cleared only by the reset.
 */
#include "app/logic_interval.h"

#include <cmath>

#include "foundation/log.h"
#include "foundation/math.h"

namespace zelko {

namespace {
int32_t g_interval = initial_logic_interval;
bool g_has_base = false;
uint32_t g_base = 0;
}  // namespace

int32_t get_logic_interval() { return g_interval; }

void set_logic_interval(uint32_t interval) { g_interval = static_cast<int32_t>(interval); }

void set_game_speed_up(bool on) { g_interval = on ? 166 : 222; }

bool set_fps_scale(float scale) {
  // The negated comparison also rejects NaN, which fails every comparison; isfinite rejects
  // infinity, which passes the first test.
  if (!(scale > 0) || !std::isfinite(scale)) {
    log_message("pApp", "setFpsScale %g ignored: the scale must be above 0", static_cast<double>(scale));
    return false;
  }
  if (!g_has_base) {
    g_has_base = true;
    g_base = static_cast<uint32_t>(g_interval);
  }
  // Truncated toward zero into the unsigned range the interval is kept in.
  g_interval = static_cast<int32_t>(saturate<uint32_t>(static_cast<float>(g_base) / scale));
  return true;
}

void reset_logic_interval() {
  g_interval = initial_logic_interval;
  g_has_base = false;
  g_base = 0;
}

}  // namespace zelko
