/*
 * Keeps one process-wide start flag, channel and account record in file-local globals. A start
 * sets the flag and channel once, account calls update the record, event calls only log, and a
 * reset clears all three. The key is logged only masked.
 */
#include "platform/analytics.h"

#include <cstring>

#include "foundation/log.h"
#include "foundation/text.h"

namespace zelko::platform {

namespace {
bool g_started = false;
std::string g_channel;
analytics_account g_account;

}  // namespace

std::string mask_secret(const char* secret) {
  // A 32-character key logs as "****(32 chars)"; the key's bytes never reach the log line.
  if (!secret || !*secret) return "(none)";
  return "****(" + std::to_string(std::strlen(secret)) + " chars)";
}

void analytics_start(const char* app_key, const char* channel) {
  // The started check comes before the key check, so a later start with a different key changes
  // nothing.
  if (g_started) {
    log_message("analytics", "[start] already started; ignored");
    return;
  }
  if (!app_key || !*app_key) {
    log_message("analytics", "[start] no application key configured; analytics stays off");
    return;
  }
  // The flag is set only after a non-empty key, so a refused start leaves a later one possible.
  g_started = true;
  g_channel = or_empty(channel);
  log_message("analytics", "[start] key %s, channel %s", mask_secret(app_key).c_str(), g_channel.c_str());
}

bool analytics_started() { return g_started; }
const std::string& analytics_channel() { return g_channel; }

void analytics_set_account(const analytics_account& account) {
  g_account = account;
  log_message("analytics", "[account %s] type %d, server %s, name %s, level %d", account.id.c_str(),
              account.type, account.server.c_str(), account.name.c_str(), account.level);
}

const analytics_account& analytics_account_record() { return g_account; }

void analytics_set_level(int level) {
  // This changes only the level; the id logged is whatever the last set_account stored, empty
  // before one.
  g_account.level = level;
  log_message("analytics", "[account %s] level %d", g_account.id.c_str(), level);
}

void analytics_purchase(const char* item, int count, double price) {
  log_message("analytics", "[purchase %s] count %d, price %g", or_empty(item), count, price);
}

void analytics_reward(const char* reason, double amount) {
  log_message("analytics", "[reward %s] amount %g", or_empty(reason), amount);
}

void analytics_mission_begin(const char* mission) {
  log_message("analytics", "[mission %s] begun", or_empty(mission));
}

void analytics_mission_completed(const char* mission) {
  log_message("analytics", "[mission %s] completed", or_empty(mission));
}

void analytics_mission_failed(const char* mission, const char* cause) {
  log_message("analytics", "[mission %s] failed: %s", or_empty(mission), or_empty(cause));
}

void analytics_reset() {
  g_started = false;
  g_channel.clear();
  // A default record: empty strings, type and level 0.
  g_account = {};
}

}  // namespace zelko::platform
