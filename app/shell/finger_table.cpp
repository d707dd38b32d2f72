/*
 * Keeps the fingers now held, in the order they went down, and turns each reported touch into one
 * mouse-style input record for the main window. apply finds the finger by id and drops touches
 * that cannot be placed. It then marks every other finger stationary and updates the touched
 * finger's position and phase. Finally it fills the record in design units and removes the finger
 * on a lift or cancel. ids and position read the table between touches, so they never see a finger
 * that has already lifted.
 */
#include "app/shell/finger_table.h"

#include <algorithm>

#include "foundation/log.h"

namespace zelko::shell {

namespace {

// The record's type and codes are plain numbers that the main window's handler compares; the phase
// values below are stored per finger and copied into each touch point.
constexpr uint32_t et_mouse = 101;
constexpr uint32_t ec_mouse_left_down = 109;
constexpr uint32_t ec_mouse_left_up = 110;
constexpr uint32_t ec_mouse_move = 117;

enum : int32_t { phase_began = 0, phase_moved = 1, phase_stationary = 2, phase_ended = 3, phase_cancelled = 4 };

}  // namespace

bool finger_table::apply(const platform::input_event& touch, float screen_scale, float scale_x, float scale_y,
                         sys::input_record& out) {
  using platform::touch_phase;
  auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const finger& f) { return f.id == touch.id; });
  if (touch.phase == touch_phase::down) {
    // A second down for an id already held does not count against the cap; it restarts that finger
    // instead.
    if (it == fingers_.end() && fingers_.size() >= max_fingers) {
      log_message("syswnd", "[touch %d] down with %zu fingers already held: ignored", touch.id, fingers_.size());
      return false;
    }
  } else if (it == fingers_.end()) {
    // A move, lift or cancel for an id not held leaves the table untouched and makes no record.
    return false;
  }
  // Every other finger is stationary in this record: it did not move since
  // the last one.
  for (finger& f : fingers_) {
    if (f.id == touch.id) continue;
    f.px = f.x;
    f.py = f.y;
    f.phase = phase_stationary;
  }
  if (touch.phase == touch_phase::down) {
    if (it == fingers_.end()) it = fingers_.insert(fingers_.end(), finger{touch.id, 0, 0, 0, 0, 0});
    // A finger reported down twice starts again where it now is.
    it->x = it->px = touch.x;
    it->y = it->py = touch.y;
    it->phase = phase_began;
  } else {
    it->px = it->x;
    it->py = it->y;
    it->x = touch.x;
    it->y = touch.y;
    it->phase = touch.phase == touch_phase::move ? phase_moved
                : touch.phase == touch_phase::up ? phase_ended
                                                 : phase_cancelled;
  }

  // A window without a fit yet counts one pixel per design unit.
  if (!(scale_x > 0)) scale_x = 1;
  if (!(scale_y > 0)) scale_y = 1;
  // Example: screen_scale 2 and scale_x 0.5 give kx 4, so a finger at x = 100 points yields out.x
  // = 400 and moving 3 points yields dx = 12.
  const float kx = screen_scale * (1.0f / scale_x);
  const float ky = screen_scale * (1.0f / scale_y);
  out = sys::input_record();
  out.type = et_mouse;
  // A cancelled finger ends as a lift, so whatever it pressed lets go.
  out.code = touch.phase == touch_phase::down   ? ec_mouse_left_down
             : touch.phase == touch_phase::move ? ec_mouse_move
                                                : ec_mouse_left_up;
  out.ck_status = ecks_left;
  out.x = static_cast<float>(static_cast<double>(it->x) * kx);
  out.y = static_cast<float>(static_cast<double>(it->y) * ky);
  out.ax = out.x;
  out.ay = out.y;
  out.dx = (it->x - it->px) * kx;
  out.dy = (it->y - it->py) * ky;
  // A lifted finger is still in the table here, so it is counted and can appear among the touch
  // points.
  out.touchCount = static_cast<int32_t>(fingers_.size());
  // Only the first three fingers in down order get touch points; any later finger is counted but
  // not stored.
  for (size_t i = 0; i < fingers_.size() && i < 3; ++i) {
    const finger& f = fingers_[i];
    pTouchPoint& t = out.touches[i];
    t.x = t.ax = static_cast<float>(static_cast<double>(f.x) * kx);
    t.y = t.ay = static_cast<float>(static_cast<double>(f.y) * ky);
    t.dx = (f.x - f.px) * kx;
    t.dy = (f.y - f.py) * ky;
    t.tapCount = 1;
    t.phase = f.phase;
  }
  // Erasing after the record is filled keeps the lifted finger in this record; it is still valid
  // because nothing was inserted after the find.
  if (touch.phase == touch_phase::up || touch.phase == touch_phase::cancel) fingers_.erase(it);
  return true;
}

std::vector<int> finger_table::ids() const {
  std::vector<int> out;
  for (const finger& f : fingers_) out.push_back(f.id);
  return out;
}

bool finger_table::position(int id, float& x, float& y) const {
  for (const finger& f : fingers_) {
    if (f.id != id) continue;
    x = f.x;
    y = f.y;
    return true;
  }
  return false;
}

}  // namespace zelko::shell
