// The finger table: touches from screen points to design units through the
// screen and window scales, the record's code and status, and what the
// fingers that did not change report.
#include "app/shell/finger_table.h"

#include <gtest/gtest.h>

namespace zelko::shell {
namespace {

// Builds a touch event carrying only the phase, finger id and point given; every other field keeps
// its default value.
platform::input_event touch(platform::touch_phase phase, int id, float x, float y) {
  platform::input_event e;
  e.kind = platform::input_kind::touch;
  e.phase = phase;
  e.id = id;
  e.x = x;
  e.y = y;
  return e;
}

using platform::touch_phase;

// Each case expects design units of point times screen scale over window scale: 100 × 2 /
// 0.9765625 = 204.8 and 100 × 2 / 4 = 50. The window scale goes into both of apply's window
// arguments.
TEST(finger_table, maps_points_through_the_screen_and_window_scales) {
  struct mapping_case {
    const char* what;
    float screen, window;  // pixels per point; window scale = content x fit
    float x, y;            // design units for the point (100, 200)
  } cases[] = {
      {"screen 2, fit 2", 2, 2, 100, 200},
      {"screen 2, fit 0.9765625", 2, 0.9765625f, 204.8f, 409.6f},
      {"screen 2, fit 2, content scale 2", 2, 4, 50, 100},
      {"screen 1, fit 1", 1, 1, 100, 200},
  };
  for (const auto& c : cases) {
    finger_table t;
    sys::input_record r;
    ASSERT_TRUE(t.apply(touch(touch_phase::down, 1, 100, 200), c.screen, c.window, c.window, r)) << c.what;
    EXPECT_NEAR(r.x, c.x, 1e-3) << c.what;
    EXPECT_NEAR(r.y, c.y, 1e-3) << c.what;
    // The record's ax and ay must equal x and y exactly, not merely be near them.
    EXPECT_EQ(r.ax, r.x) << c.what;
    EXPECT_EQ(r.ay, r.y) << c.what;
    EXPECT_NEAR(r.touches[0].x, c.x, 1e-3) << c.what;
    EXPECT_NEAR(r.touches[0].ay, c.y, 1e-3) << c.what;
  }
}

// Each step gives the record code for its phase (109 down, 117 move, 110 up) and the touch phase
// (0, 1, 3). It also gives the movement since that finger's last position: the second move to the
// same point gives 0, and the lift at 16 gives dx 1.
TEST(finger_table, codes_status_and_movement_of_one_finger) {
  finger_table t;
  sys::input_record r;
  struct step {
    platform::input_event ev;
    uint32_t code;
    float dx, dy;
    int32_t phase;
    size_t held_after;
  } steps[] = {
      {touch(touch_phase::down, 7, 10, 20), 109, 0, 0, 0, 1},
      {touch(touch_phase::move, 7, 15, 26), 117, 5, 6, 1, 1},
      {touch(touch_phase::move, 7, 15, 26), 117, 0, 0, 1, 1},
      {touch(touch_phase::up, 7, 16, 26), 110, 1, 0, 3, 0},
  };
  for (const auto& s : steps) {
    // Both scales are 1, so points are design units unchanged.
    ASSERT_TRUE(t.apply(s.ev, 1, 1, 1, r));
    // Type 101, left status and a tap count of 1 hold for every phase alike.
    EXPECT_EQ(r.type, 101u);
    EXPECT_EQ(r.code, s.code);
    EXPECT_EQ(r.ck_status, ecks_left);
    EXPECT_EQ(r.touchCount, 1);
    EXPECT_FLOAT_EQ(r.dx, s.dx);
    EXPECT_FLOAT_EQ(r.dy, s.dy);
    EXPECT_EQ(r.touches[0].phase, s.phase);
    EXPECT_EQ(r.touches[0].tapCount, 1);
    EXPECT_EQ(t.size(), s.held_after);
  }
  // A finger that is not down makes no record, whatever it does.
  EXPECT_FALSE(t.apply(touch(touch_phase::move, 7, 1, 1), 1, 1, 1, r));
  // Finger 3 was never down, so neither its lift nor its cancel makes a record.
  EXPECT_FALSE(t.apply(touch(touch_phase::up, 3, 1, 1), 1, 1, 1, r));
  EXPECT_FALSE(t.apply(touch(touch_phase::cancel, 3, 1, 1), 1, 1, 1, r));
  EXPECT_EQ(t.size(), 0u);
}

// A cancel is reported with the lift's code 110 but its own phase 4, and the finger leaves the
// table just as on a lift.
TEST(finger_table, a_cancelled_finger_lifts_so_nothing_stays_pressed) {
  finger_table t;
  sys::input_record r;
  ASSERT_TRUE(t.apply(touch(touch_phase::down, 1, 10, 10), 1, 1, 1, r));
  ASSERT_TRUE(t.apply(touch(touch_phase::cancel, 1, 10, 10), 1, 1, 1, r));
  EXPECT_EQ(r.code, 110u);
  EXPECT_EQ(r.touches[0].phase, 4);
  EXPECT_EQ(t.size(), 0u);
}

// Touches are listed in the order the fingers went down. A record's own position and code are
// those of the finger that changed.
TEST(finger_table, two_fingers_one_lifts) {
  finger_table t;
  sys::input_record r;
  ASSERT_TRUE(t.apply(touch(touch_phase::down, 1, 10, 10), 1, 1, 1, r));
  ASSERT_TRUE(t.apply(touch(touch_phase::down, 2, 50, 60), 1, 1, 1, r));
  EXPECT_EQ(r.touchCount, 2);
  EXPECT_EQ(r.touches[0].phase, 2);  // the first finger did not move: stationary
  EXPECT_EQ(r.touches[1].phase, 0);
  ASSERT_TRUE(t.apply(touch(touch_phase::move, 1, 12, 14), 1, 1, 1, r));
  EXPECT_EQ(r.touches[0].phase, 1);
  EXPECT_FLOAT_EQ(r.touches[0].dx, 2);
  EXPECT_EQ(r.touches[1].phase, 2);
  EXPECT_FLOAT_EQ(r.touches[1].dx, 0);  // a stationary finger has not moved
  ASSERT_TRUE(t.apply(touch(touch_phase::up, 2, 50, 60), 1, 1, 1, r));
  EXPECT_EQ(r.code, 110u);
  EXPECT_FLOAT_EQ(r.x, 50);
  // After this lift only finger 1 remains in the table, as the check on ids below shows.
  EXPECT_EQ(r.touchCount, 2);  // the lifting finger is still counted
  EXPECT_FLOAT_EQ(r.touches[0].x, 12);
  EXPECT_EQ(r.touches[0].phase, 2);
  EXPECT_FLOAT_EQ(r.touches[1].x, 50);
  EXPECT_EQ(r.touches[1].phase, 3);
  EXPECT_EQ(t.ids(), std::vector<int>{1});
}

// The count covers all four fingers, but the touch list keeps only the first three to go down. The
// fourth reaches the record only through its position.
TEST(finger_table, four_fingers_are_counted_and_three_stored) {
  finger_table t;
  sys::input_record r;
  for (int id = 1; id <= 4; ++id) ASSERT_TRUE(t.apply(touch(touch_phase::down, id, 10.0f * id, 5), 1, 1, 1, r));
  EXPECT_EQ(r.touchCount, 4);
  EXPECT_FLOAT_EQ(r.x, 40);  // the fourth finger is the record's position
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r.touches[i].x, 10.0f * (i + 1)) << i;
}

// Ids start at 0 here, so id 0 is an ordinary finger. Once the table is full, a new down returns
// false and is not stored. Freeing one slot lets the same id in.
TEST(finger_table, fingers_beyond_the_limit_are_ignored_until_one_lifts) {
  finger_table t;
  sys::input_record r;
  for (size_t id = 0; id < finger_table::max_fingers; ++id) {
    ASSERT_TRUE(t.apply(touch(touch_phase::down, static_cast<int>(id), 1, 1), 1, 1, 1, r));
  }
  EXPECT_FALSE(t.apply(touch(touch_phase::down, 999, 1, 1), 1, 1, 1, r));
  EXPECT_EQ(t.size(), finger_table::max_fingers);
  ASSERT_TRUE(t.apply(touch(touch_phase::up, 0, 1, 1), 1, 1, 1, r));
  EXPECT_TRUE(t.apply(touch(touch_phase::down, 999, 1, 1), 1, 1, 1, r));
}

}  // namespace
}  // namespace zelko::shell
