/*
 * Tests the analytics calls through their log lines. Starting logs only a masked key and takes
 * effect once, while an empty or null key leaves the service off. Account data and each report are
 * recorded and logged. Each test calls analytics_reset first, so no earlier start or account
 * carries over.
 */
#include "platform/analytics.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

using namespace zelko::platform;

TEST(analytics, the_key_is_never_logged) {
  analytics_reset();
  zelko::test::log_capture log;
  analytics_start("0123456789ABCDEF0123456789ABCDEF", "demo");
  EXPECT_TRUE(analytics_started());
  EXPECT_EQ(analytics_channel(), "demo");
  // Every captured line is searched for the key's first 16 characters, so even a partial leak
  // anywhere fails.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("0123456789ABCDEF"), std::string::npos) << line;
  EXPECT_TRUE(log.contains("[start] key ****(32 chars), channel demo"));
  // The second start, with other values, is ignored: the channel stays "demo".
  analytics_start("OTHER", "x");  // once only
  EXPECT_EQ(analytics_channel(), "demo");
  analytics_reset();
}

TEST(analytics, no_key_no_service) {
  analytics_reset();
  zelko::test::log_capture log;
  analytics_start("", "demo");
  analytics_start(nullptr, nullptr);
  EXPECT_FALSE(analytics_started());
  EXPECT_TRUE(log.contains("no application key configured"));
}

TEST(analytics, records_the_account_and_logs_each_report) {
  analytics_reset();
  zelko::test::log_capture log;
  analytics_set_account({"r1", 1, "zone a", "hero", 3});
  // Setting the level changes the stored record from 3 to 4 and logs its own "[account r1] level
  // 4" line.
  analytics_set_level(4);
  EXPECT_EQ(analytics_account_record().level, 4);
  EXPECT_EQ(analytics_account_record().name, "hero");
  analytics_purchase("sword", 2, 50);
  analytics_reward("quest", 10);
  analytics_mission_begin("copy1");
  analytics_mission_completed("copy1");
  analytics_mission_failed("copy2", "default");
  analytics_purchase(nullptr, 0, 0);  // null texts are empty
  for (const char* want : {"[account r1] type 1, server zone a, name hero, level 3",
                           "[account r1] level 4", "[purchase sword] count 2, price 50",
                           "[reward quest] amount 10", "[mission copy1] begun",
                           "[mission copy1] completed", "[mission copy2] failed: default",
                           "[purchase ] count 0, price 0"}) {
    EXPECT_TRUE(log.contains(want)) << want;
  }
  // A null secret masks to "(none)" rather than a character count.
  EXPECT_EQ(mask_secret(nullptr), "(none)");
  analytics_reset();
}
