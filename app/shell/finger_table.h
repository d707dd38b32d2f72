// The fingers on the screen and the main window's mouse records they make.
// Each touch the platform reports (a finger down, moved, up or cancelled, in
// screen points) updates the table and becomes one record: type et_mouse,
// code 109 (down), 117 (moved) or 110 (up or cancelled), the left-button
// flag, the changed finger's position and movement, and every finger of the
// table counted with the first three stored as touch points (the changed
// one with its own phase, the others stationary).
//
// Positions map from screen points to design units as
// point x screen scale / window scale (the window's scale is the content
// scale times the fit scale).
// Plain value; main thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/input_event.h"
#include "world/input_record.h"

namespace zelko::shell {

class finger_table {
 public:
  // Fingers held at once; further fingers down are ignored until one lifts.
  static constexpr size_t max_fingers = 20;

  // Applies one touch. screen_scale is pixels per point; scale_x and
  // scale_y are the window's pixels per design unit. True with out filled
  // when the touch makes a record: a move, lift or cancel of a finger that
  // is not down makes none.
  bool apply(const platform::input_event& touch, float screen_scale, float scale_x, float scale_y,
             sys::input_record& out);

  // The ids of the fingers down, in the order they went down.
  std::vector<int> ids() const;
  size_t size() const { return fingers_.size(); }
  // The finger's last position in screen points; false when it is not down.
  bool position(int id, float& x, float& y) const;

 private:
  struct finger {
    int id;
    float x, y;    // screen points
    float px, py;  // previous position; the current one while stationary
    int phase;
  };
  std::vector<finger> fingers_;
};

}  // namespace zelko::shell
