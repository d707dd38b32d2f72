// The frame drive's pacing: logic steps per refresh for each logic interval,
// the network step's elapsed time, and the controller's start and stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/logic_interval.h"
#include "app/shell/root_view_controller.h"

namespace {

struct recorder : zelko::frame_target {
  std::vector<float> steps;
  std::vector<int> nets;
  bool update(float dt) override {
    steps.push_back(dt);
    return true;
  }
  bool netUpdate(int elapsed) override {
    nets.push_back(elapsed);
    return true;
  }
};

class frame_drive : public ::testing::Test {
 protected:
  void SetUp() override { zelko::reset_logic_interval(); }
  void TearDown() override { zelko::reset_logic_interval(); }

  // Drives 60 refreshes 1/60 s apart.
  recorder run60() {
    recorder r;
    zelko::RootViewController2 c(&r);
    c.startAnimation();
    for (int i = 0; i < 60; ++i) c.drawFrame(i / 60.0);
    return r;
  }
};

}  // namespace

TEST_F(frame_drive, logic_steps_over_sixty_refreshes_follow_the_interval) {
  struct pace_case {
    const char* setter;
    void (*set)();
    size_t steps;
    int32_t interval;
  } cases[] = {
      {"start", [] {}, 30, 333},
      {"setGameSpeedUp(false)", [] { zelko::set_game_speed_up(false); }, 30, 222},
      {"setRenderInterval(167)", [] { zelko::set_logic_interval(167); }, 30, 167},
      {"setRenderInterval(166)", [] { zelko::set_logic_interval(166); }, 60, 166},
      {"setGameSpeedUp(true)", [] { zelko::set_game_speed_up(true); }, 60, 166},
      {"setFpsScale(2)", [] { zelko::set_fps_scale(2.0f); }, 60, 166},
  };
  for (const auto& c : cases) {
    zelko::reset_logic_interval();
    c.set();
    EXPECT_EQ(zelko::get_logic_interval(), c.interval) << c.setter;
    recorder r = run60();
    EXPECT_EQ(r.steps.size(), c.steps) << c.setter;
    EXPECT_EQ(r.nets.size(), 60u) << c.setter;
  }
}

TEST_F(frame_drive, step_and_network_times) {
  recorder r = run60();
  // The first logic step runs on the second refresh and sees 0; later ones
  // see the two refreshes since.
  ASSERT_EQ(r.steps.size(), 30u);
  EXPECT_EQ(r.steps[0], 0.0f);
  for (size_t i = 1; i < r.steps.size(); ++i) EXPECT_NEAR(r.steps[i], 2.0 / 60.0, 1e-6);
  // netUpdate gets whole milliseconds times ten: 16.67 ms is 160.
  EXPECT_EQ(r.nets[0], 0);
  for (size_t i = 1; i < r.nets.size(); ++i) EXPECT_EQ(r.nets[i], 160) << i;
}

TEST_F(frame_drive, a_pause_reaches_the_next_steps_whole) {
  recorder r;
  zelko::RootViewController2 c(&r);
  c.startAnimation();
  c.drawFrame(0.0);
  c.drawFrame(1.0 / 60);
  c.stopAnimation();
  c.startAnimation();
  c.drawFrame(10.0);  // third refresh: odd, no logic step
  c.drawFrame(10.0 + 1.0 / 60);
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_NEAR(r.steps[1], 10.0 + 1.0 / 60 - 1.0 / 60, 1e-5);
  EXPECT_EQ(r.nets[2], 99830);  // 9983.3 ms since the refresh before the pause
}

TEST_F(frame_drive, a_pause_past_the_network_step_range_is_its_longest_time) {
  // Pauses and the network time each refresh after them: within the range,
  // just past it (2^31 - 1 tenths of a millisecond), days past it.
  struct pause_case {
    double pause;
    int net;
  } cases[] = {
      {200000.0, 2000000000},
      {214748.3648, 2147483640},
      {300000.0, 2147483640},
      {1e12, 2147483640},
  };
  for (const auto& p : cases) {
    recorder r;
    zelko::RootViewController2 c(&r);
    c.startAnimation();
    c.drawFrame(0.0);
    c.drawFrame(p.pause);
    ASSERT_EQ(r.nets.size(), 2u);
    EXPECT_EQ(r.nets[1], p.net) << p.pause;
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_FLOAT_EQ(r.steps[0], 0.0f);
  }
}

TEST_F(frame_drive, the_refresh_count_wraps_and_keeps_the_pace) {
  // Refreshes across the top of the count's range, at either pace: the
  // count wraps to the smallest int, a logic step still runs on every
  // second refresh (or every one at 166), and the forecast agrees.
  for (int32_t interval : {333, 166}) {
    zelko::set_logic_interval(static_cast<uint32_t>(interval));
    recorder r;
    zelko::RootViewController2 c(&r);
    c.startAnimation();
    c.setRefreshCountForTest(INT32_MAX - 3);
    std::vector<bool> stepped;
    for (int i = 0; i < 8; ++i) {
      size_t before = r.steps.size();
      bool foretold = c.stepsOnNextRefresh();
      c.drawFrame(i / 60.0);
      stepped.push_back(r.steps.size() > before);
      EXPECT_EQ(foretold, stepped.back()) << interval << " " << i;
    }
    EXPECT_EQ(c.refreshCount(), INT32_MIN + 4) << interval;
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(stepped[static_cast<size_t>(i)], interval == 166 || i % 2 == 1) << interval << " " << i;
  }
}

TEST_F(frame_drive, fps_scale_remembers_its_first_base_and_ignores_bad_scales) {
  EXPECT_TRUE(zelko::set_fps_scale(2.0f));
  EXPECT_EQ(zelko::get_logic_interval(), 166);
  zelko::set_logic_interval(500);
  EXPECT_TRUE(zelko::set_fps_scale(1.0f));
  EXPECT_EQ(zelko::get_logic_interval(), 333);
  for (float bad : {0.0f, -1.0f, __builtin_nanf("")}) {
    EXPECT_FALSE(zelko::set_fps_scale(bad));
    EXPECT_EQ(zelko::get_logic_interval(), 333);
  }
  EXPECT_TRUE(zelko::set_fps_scale(3.0f));
  EXPECT_EQ(zelko::get_logic_interval(), 111);
  // A scale so small that the interval passes the unsigned range: the
  // longest interval it holds.
  EXPECT_TRUE(zelko::set_fps_scale(1e-30f));
  EXPECT_EQ(static_cast<uint32_t>(zelko::get_logic_interval()), UINT32_MAX);
}

TEST_F(frame_drive, a_bad_first_scale_does_not_fix_the_base) {
  EXPECT_FALSE(zelko::set_fps_scale(-2.0f));
  zelko::set_logic_interval(200);
  EXPECT_TRUE(zelko::set_fps_scale(2.0f));
  EXPECT_EQ(zelko::get_logic_interval(), 100);
}

TEST_F(frame_drive, start_and_stop_are_idempotent) {
  zelko::RootViewController2 c(nullptr);
  EXPECT_FALSE(c.isAnimating());
  c.stopAnimation();
  EXPECT_FALSE(c.isAnimating());
  c.startAnimation();
  c.startAnimation();
  EXPECT_TRUE(c.isAnimating());
  c.stopAnimation();
  EXPECT_FALSE(c.isAnimating());
}

// The shell asks before each refresh whether it will draw a frame (a window
// that holds its last frame back shows it when none comes): the answer
// matches what drawFrame then does, at either pace.
TEST_F(frame_drive, steps_on_next_refresh_foretells_each_logic_step) {
  for (int interval : {333, 166}) {
    zelko::set_logic_interval(interval);
    recorder r;
    zelko::RootViewController2 c(&r);
    c.startAnimation();
    for (int i = 0; i < 8; ++i) {
      const bool foretold = c.stepsOnNextRefresh();
      const size_t before = r.steps.size();
      c.drawFrame(i / 60.0);
      EXPECT_EQ(foretold, r.steps.size() > before) << "interval " << interval << ", refresh " << i;
    }
  }
}
