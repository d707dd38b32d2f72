/*
 * Implements the system functions that scripts call: most forward to the SDK bridge singleton,
 * some to platform analytics or system info, and the rest give fixed answers. A request to end the
 * run goes to a handler that the shell sets with set_exit_handler, and it is only logged while
 * none is set. The first role that submitRoleInfo reports becomes the analytics account for the
 * run, and onRoleLevelUp relies on that step having happened. Text results are copied into
 * function-local static strings, so each returned pointer stays valid only until the same function
 * is called again.
 */
#include "app/shell/sys_functions.h"

#include <cstdio>
#include <optional>
#include <string>

#include "app/shell/sdk_interface.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/analytics.h"
#include "platform/device_id.h"
#include "platform/system_info.h"

namespace zelko::sys {

namespace {

// This is null until set_exit_handler runs, and request_exit reads it on each call, so a handler
// that is set later still takes effect.
exit_handler g_exit = nullptr;
// It is set by the first submitRoleInfo and cleared only by reset_role_account, and it guards both
// the account's creation and onRoleLevelUp's level updates.
bool g_account_made = false;

// Each call asks instance() anew, and no pointer to the bridge is kept.
sdk::pIOSSdkInterface* bridge() { return sdk::pIOSSdkVrq::instance(); }

// Keeps a result text alive for the binding to copy; nothing gives nil.
const char* keep(std::string& slot, const std::optional<std::string>& value) {
  // An absent value gives null, not an empty string, and leaves slot holding the text from the
  // previous call.
  if (!value) return nullptr;
  // The caller's static slot owns the copy, which keeps c_str() valid after the return until the
  // next call overwrites it.
  slot = *value;
  return slot.c_str();
}

// The value of who only names the calling script function in the log line.
void request_exit(const char* who) {
  if (g_exit) {
    g_exit();
  } else {
    log_message("sys", "[%s] no application shell to end the run; ignored", who);
  }
}

}  // namespace

void set_exit_handler(exit_handler handler) { g_exit = handler; }

void closeGame() { request_exit("closeGame"); }
// Restarting is closing: the player starts the game again.
void restartGame() { request_exit("restartGame"); }

void logout() { bridge()->logout(); }
void showUserCenter() { bridge()->showUserCenter(); }
bool showLoginWindow(const char*) { return bridge()->showLoginWindow(); }
bool isSDKLogin() { return bridge()->isSDKLogin(); }
bool isSDKPay() { return bridge()->isSDKPay(); }
bool isMixedSDKLogin() { return bridge()->isMixedSDKLogin(); }
// This platform has no such billing: these three answer false, do nothing, and give an empty
// price.
bool isGoogleplayBilling() { return false; }
void initGoogleplaySkuDetail(const char*) {}
const char* getSkuPrice(const char*) { return ""; }
void showSdkToolBar(bool show) { bridge()->showToolBar(show); }

void submitRoleInfo(const char* role_id, const char* role_name, int level, int zone_id,
                    const char* zone_name) {
  log_message("submit role info", "----------------- %s %s %d %d %s", or_empty(role_id), or_empty(role_name),
              level, zone_id, or_empty(zone_name));
  if (!g_account_made) {
    // The account is the first role reported in this run; later reports
    // leave it (only onRoleLevelUp changes its level).
    platform::analytics_account account;
    account.id = or_empty(role_id);
    account.type = 1;
    account.server = or_empty(zone_name);
    account.name = or_empty(role_name);
    account.level = level;
    platform::analytics_set_account(account);
    g_account_made = true;
  }
  // The bridge hears every report, not just the first one that made the account.
  bridge()->submitRoleInfo(or_empty(role_id), or_empty(role_name), level, zone_id, or_empty(zone_name));
}

void onCreateRole(const char* role_id, const char* role_name, int level, int zone_id,
                  const char* zone_name) {
  bridge()->onCreateRole(or_empty(role_id), or_empty(role_name), level, zone_id, or_empty(zone_name));
}

void onRoleLevelUp(int value, int level) {
  // Before any role has been reported there is no account, so only the bridge hears the level.
  if (g_account_made) platform::analytics_set_level(level);
  bridge()->onRoleLevelUp(value, level);
}

void setChannelInfo(const char* a, const char* b) { bridge()->setChannelInfo(or_empty(a), or_empty(b)); }
void setSDKUrlRoot(const char* url) { bridge()->setSDKUrlRoot(or_empty(url)); }
void setNotification(const char*, const char*, const char*, int) {}
void setProductId(const char*, int) {}

void navigateUpdate(const char* url) {
  if (!url) return;
  platform::open_url(url);  // refuses anything but http and https
}

// Asks the bridge on each call and returns a static copy, which lasts until the next getChannelId.
const char* getChannelId() {
  static std::string channel;
  channel = bridge()->getChannelId();
  return channel.c_str();
}

void onConsumeJade(const char* item, int count, int price) {
  // The integer price is passed on as a double, and the same line also goes to standard output,
  // flushed at once so it is not held in the buffer.
  platform::analytics_purchase(or_empty(item), count, static_cast<double>(price));
  std::printf("[onConsumeJade] %s %d %d\n", or_empty(item), count, price);
  std::fflush(stdout);
}

void onGainJade(const char* reason, int amount) {
  platform::analytics_reward(or_empty(reason), static_cast<double>(amount));
}

void onBeginCopy(const char* mission) { platform::analytics_mission_begin(or_empty(mission)); }

void onFinishCopy(const char* mission, bool success) {
  if (success) {
    platform::analytics_mission_completed(or_empty(mission));
  } else {
    platform::analytics_mission_failed(or_empty(mission), "default");
  }
}

// Guides and copies use the same mission calls with only a name, so a guide and a copy with the
// same name are not told apart.
void onBeginGuide(const char* mission) { platform::analytics_mission_begin(or_empty(mission)); }
void onFinishGuide(const char* mission) { platform::analytics_mission_completed(or_empty(mission)); }

void turnOnPush() {}
void turnOffPush() {}
// No push service exists on this platform.
const char* getPushClientId() { return nullptr; }
const char* getPushDeviceToken() { return nullptr; }

void onLoginResult(bool ok) { bridge()->onLoginResult(ok); }
// Both answers are fixed, whatever the device's state.
bool isWifiConnect() { return false; }
bool isSupportSDKUserCenter() { return false; }

// Gives null when the platform reports no country, and otherwise a static copy that is refreshed
// on every call.
const char* getCountry() {
  static std::string country;
  return keep(country, platform::locale_country());
}

const char* getLanguage() {
  static std::string language;
  return keep(language, platform::preferred_language());
}

// Game scripts choose their code paths by this answer; it stays as on the
// device the game was made for.
bool isArm64Arch() { return true; }

// The id is read again on each call into a static string.
const char* getMuid() {
  static std::string muid;
  muid = platform::persistent_device_id();
  return muid.c_str();
}

const char* getMacAddr() { return "02:00:00:00:00:00"; }

const char* getDeviceInfo() { return sdk::getDeviceInfo().c_str(); }

void shareWeChat(int type, const char* title, const char* body, const char* url) {
  bridge()->shareWeChat(type, or_empty(title), or_empty(body), or_empty(url));
}

bool hasWeChatInstalled() { return bridge()->hasWeChatInstalled(); }

// After this, the next submitRoleInfo sets a new analytics account, and until then onRoleLevelUp
// reaches only the bridge.
void reset_role_account() { g_account_made = false; }

}  // namespace zelko::sys
