#include "platform/display_link.h"

#include <gtest/gtest.h>

#include <vector>

using zelko::platform::fixed_display_link;

namespace {
std::vector<double> g_sleeps;
void record_sleep(double s) { g_sleeps.push_back(s); }
}  // namespace

TEST(fixed_display_link, refreshes_are_exactly_a_sixtieth_apart) {
  fixed_display_link link(true);
  double prev = -1;
  for (int i = 0; i < 120; ++i) {
    link.wait_next();
    EXPECT_EQ(link.refresh(), i);
    EXPECT_DOUBLE_EQ(link.now(), i / 60.0);
    if (prev >= 0) {
      EXPECT_EQ(static_cast<int>((link.now() - prev) * 1000), 16);
    }
    prev = link.now();
  }
}

TEST(fixed_display_link, paces_to_wall_time_unless_fast) {
  g_sleeps.clear();
  fixed_display_link paced(false, 60, record_sleep);
  for (int i = 0; i < 4; ++i) paced.wait_next();
  // No wait before the first refresh; each later one waits for its slot,
  // which is at most 1/60 s away since nothing else takes time here.
  ASSERT_EQ(g_sleeps.size(), 3u);
  for (double s : g_sleeps) {
    EXPECT_GT(s, 0.0);
    EXPECT_LE(s, 3.0 / 60.0 + 1e-9);
  }
  g_sleeps.clear();
  fixed_display_link fast(true, 60, record_sleep);
  for (int i = 0; i < 4; ++i) fast.wait_next();
  EXPECT_TRUE(g_sleeps.empty());
}

TEST(monotonic_seconds, never_steps_back) {
  double a = zelko::platform::monotonic_seconds();
  for (int i = 0; i < 1000; ++i) {
    double b = zelko::platform::monotonic_seconds();
    EXPECT_GE(b, a);
    a = b;
  }
}
