// The game analytics service. On this platform a local stand-in: it keeps
// the account record and logs every call under the tag "analytics", so a run
// shows what a device would have reported. The application key is a secret:
// it is never logged (only whether one is set and its length).
// Main thread only.
#pragma once

#include <string>

namespace zelko::platform {

// Masks a secret for a log line: "(none)" when empty, else "****(N chars)".
std::string mask_secret(const char* secret);

struct analytics_account {
  std::string id;
  int type = 0;
  std::string server;
  std::string name;
  int level = 0;
};

// Starts the service with the application key and the channel id; a second
// start is logged and ignored. An empty key starts nothing.
void analytics_start(const char* app_key, const char* channel);
bool analytics_started();
const std::string& analytics_channel();

void analytics_set_account(const analytics_account& account);
// The recorded account (empty id before set_account).
const analytics_account& analytics_account_record();
void analytics_set_level(int level);
// An item bought with virtual currency (price in that currency).
void analytics_purchase(const char* item, int count, double price);
// Virtual currency given as a reward.
void analytics_reward(const char* reason, double amount);
void analytics_mission_begin(const char* mission);
void analytics_mission_completed(const char* mission);
void analytics_mission_failed(const char* mission, const char* cause);

// Forgets the start and the account; for tests.
void analytics_reset();

}  // namespace zelko::platform
