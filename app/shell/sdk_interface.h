// The channel SDK bridge: the one interface through which the engine talks
// to the distribution channel's account and payment service. The shell
// forwards its lifecycle events here, the system script functions use it for
// login, payment, role reports and the channel id.
//
// pIOSSdkInterface gives every operation its default (a no-op, false, or the
// answer noted); pIOSSdkVrq is the platform's bridge, made on first use by
// instance() and kept for the whole run. Platform objects (application,
// window, URL) are opaque pointers: this platform has none to pass.
// Threads: main thread only.
#pragma once

#include <string>

namespace zelko::sdk {

// The device: model, system name and system version joined by "|", built
// on the first call.
const std::string& getDeviceInfo();

// Six login texts as the channel SDK's login hands them over.
struct login_record {
  std::string text[6];
};

class pIOSSdkInterface {
 public:
  pIOSSdkInterface() = default;
  virtual ~pIOSSdkInterface() = default;

  virtual void initSDK() {}
  virtual void onExit() {}
  virtual void didFinishLaunching(void* /*application*/, void* /*options*/) {}
  virtual void emptyHook() {}
  virtual void willResignActive(void* /*application*/) {}
  virtual void didBecomeActive(void* /*application*/) {}
  virtual void willEnterForeground(void* /*application*/) {}
  virtual void didEnterBackground(void* /*application*/) {}
  virtual void willTerminate(void* /*application*/) {}
  virtual void didRegisterForRemoteNotifications(void*, void*) {}
  virtual void didReceiveRemoteNotification(void*, void*) {}
  virtual void didFailToRegisterForRemoteNotifications(void*, void*) {}
  virtual void supportedOrientations(void*, void*) {}
  virtual bool isPushEnabled() { return false; }
  virtual bool showLoginWindow() { return false; }
  virtual void showUserCenter() {}
  virtual void logout() {}
  virtual bool isSDKLogin() { return false; }
  virtual bool isMixedSDKLogin() { return false; }
  virtual void onLoginSuccess(const login_record& /*record*/) {}
  virtual void onLoginFailed() {}
  virtual void onLoginCancelled() { onLoginFailed(); }
  // Logs, tells the application to log in again and forgets the role.
  virtual void onLogout();
  // Hands the record to the application's onNotifyAutoRelogin.
  virtual void onAutoRelogin(const login_record& record);
  virtual bool isSDKPay() { return takesPayment(); }
  virtual bool payProduct(const char* /*pid*/, int /*total*/, int /*count*/, const char* /*param*/) {
    return false;
  }
  virtual bool takesPayment() { return false; }
  virtual void onPaySuccess(const char* /*order_id*/) {}
  virtual void onPayFailed(const char* /*message*/) {}
  virtual void recordPayment(const char*, const char*, const char*, float) {}
  virtual void onAppBackground() {}
  virtual void onAppForeground() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidLoad() {}
  // Stores the role report.
  virtual void submitRoleInfo(const char* role_id, const char* role_name, int level, int zone_id,
                              const char* zone_name);
  virtual void onCreateRole(const char*, const char*, int, int, const char*) {}
  virtual void onRoleLevelUp(int /*value*/, int level) { level_ = level; }
  virtual void setChannelInfo(const char*, const char*) {}
  virtual std::string getChannelId() { return "none"; }
  virtual void showToolBar(bool) {}
  virtual bool openURL(void*, void*, void*, void*) { return true; }
  virtual bool openURLWithOptions(void*, void*, void*) { return true; }
  virtual bool handleOpenURL(void*, void*) { return false; }
  virtual void onLoginResult(bool) {}
  virtual void shareWeChat(int, const char*, const char*, const char*) {}
  virtual bool hasWeChatInstalled() { return false; }

  void setSDKUrlRoot(const char* url) { url_root_ = url ? url : ""; }
  const std::string& roleId() const { return role_id_; }
  int zoneId() const { return zone_id_; }
  int level() const { return level_; }

 protected:
  std::string pending_product_id_;
  std::string url_root_;
  std::string unused_;
  std::string role_id_;
  int zone_id_ = 0;
  std::string zone_name_;
  std::string role_name_;
  int level_ = 0;
};

// The order id of a channel payment: role id, the time in seconds and a
// five-digit random part ("%s%ld%05d", at most 127 characters). Ids made in
// one run never repeat, even for the same role within one second.
std::string makeOrderId(const char* role_id, long seconds);

class SDKVrqImpl;

// The platform's bridge, over the channel SDK stand-in (platform/channel_sdk).
// Its channel id is the configuration's global.channel (default
// "ios_appstore"). One payment is open at a time: a second payProduct while
// the first view is open is refused. A payment that fails or is abandoned
// reaches the application as onSDKPayOrderFinish(false, order id, product).
class pIOSSdkVrq : public pIOSSdkInterface {
 public:
  static pIOSSdkVrq* instance();
  std::string getChannelId() override;

  void initSDK() override;
  void didFinishLaunching(void* application, void* options) override;
  bool showLoginWindow() override;
  bool isSDKLogin() override { return true; }
  void onLoginSuccess(const login_record& record) override;
  void onLoginFailed() override;
  void onLoginCancelled() override;
  bool payProduct(const char* pid, int total, int count, const char* param) override;
  bool takesPayment() override;
  void onPaySuccess(const char* order_id) override;
  void onPayFailed(const char* message) override;
  void recordPayment(const char* product, const char* currency, const char* pay_type,
                     float price) override;
  void viewWillAppear(bool animated) override;
  void viewDidLoad() override;
  void submitRoleInfo(const char* role_id, const char* role_name, int level, int zone_id,
                      const char* zone_name) override;
  bool openURL(void* application, void* url, void* source_application, void* annotation) override;
  bool handleOpenURL(void* application, void* url) override;

  // The pending product id of the open payment (empty when none).
  const std::string& pendingProductId() const { return pending_product_id_; }
  // Whether a payment view is open.
  bool paymentOpen() const;
  // Forgets an open payment and the role; for tests.
  void resetForTest();

 private:
  pIOSSdkVrq();
  friend class SDKVrqImpl;
  SDKVrqImpl* impl_;          // made by the constructor, kept for the whole run
  std::string failed_order_;  // the order id of a payment that just failed
};

// Hands the application its way to the bridge's channel
// (sys::set_sdk_hooks); the composition calls it once at start.
void install_sdk_hooks();

}  // namespace zelko::sdk
