/*
 * Builds the device description, keeps the role state that a role report fills and a channel
 * logout clears, passes relogin records to the application, makes the single bridge, and gives the
 * application hooks that reach the bridge's channel id and SDK start. A logout clears the role id,
 * zone and pending product but keeps the role name and level.
 */
#include "app/shell/sdk_interface.h"

#include <sys/utsname.h>

#include "app/app.h"
#include "app/shell_hooks.h"
#include "foundation/config.h"
#include "foundation/log.h"
#include "foundation/text.h"

namespace zelko::sdk {

namespace {
}  // namespace

const std::string& getDeviceInfo() {
  static const std::string info = [] {
    utsname u{};
    // When uname fails, the fixed fallback is cached instead, so later calls never retry.
    if (uname(&u) != 0) return std::string("unknown|Linux|unknown");
    return std::string(u.machine) + "|" + u.sysname + "|" + u.release;
  }();
  return info;
}

void pIOSSdkInterface::onLogout() {
  log_message("sdk", "[logout] the channel account logged out");
  // Without an application, only the role fields and the pending product are cleared.
  if (auto* app = world::pApp::instance()) app->onNotifyRelogin();
  role_id_.clear();
  zone_id_ = 0;
  zone_name_.clear();
  pending_product_id_.clear();
}

void pIOSSdkInterface::onAutoRelogin(const login_record& r) {
  if (auto* app = world::pApp::instance()) {
    // The six texts go over in slot order, followed by the device description.
    app->onNotifyAutoRelogin(r.text[0].c_str(), r.text[1].c_str(), r.text[2].c_str(),
                             r.text[3].c_str(), r.text[4].c_str(), r.text[5].c_str(),
                             getDeviceInfo().c_str());
  }
}

void pIOSSdkInterface::submitRoleInfo(const char* role_id, const char* role_name, int level,
                                      int zone_id, const char* zone_name) {
  role_id_ = or_empty(role_id);
  zone_id_ = zone_id;
  zone_name_ = or_empty(zone_name);
  role_name_ = or_empty(role_name);
  level_ = level;
}

pIOSSdkVrq* pIOSSdkVrq::instance() {
  // Never deleted, so the pointer stays valid for the whole run.
  static pIOSSdkVrq* bridge = new pIOSSdkVrq();  // kept for the whole run
  return bridge;
}

std::string pIOSSdkVrq::getChannelId() {
  auto* app = world::pApp::instance();
  // Without an application or its configuration, the default channel is the answer.
  if (!app || !app->getConfig()) return "ios_appstore";
  return app->getConfig()->getConfigStr("global", "channel", "ios_appstore");
}

namespace {

// The application's way to the bridge's channel.
class sdk_hooks final : public sys::pSdkHooks {
 public:
  std::string channelId() override { return pIOSSdkVrq::instance()->getChannelId(); }
  void initSDK() override { pIOSSdkVrq::instance()->initSDK(); }
};

}  // namespace

void install_sdk_hooks() {
  // Static, so the pointer handed to set_sdk_hooks stays valid for the whole run.
  static sdk_hooks hooks;
  sys::set_sdk_hooks(&hooks);
}

}  // namespace zelko::sdk
