// The platform's channel bridge and its adapter over the channel SDK
// stand-in.
#include <openssl/rand.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>

#include "app/app.h"
#include "app/shell/sdk_interface.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/analytics.h"
#include "platform/channel_sdk.h"
#include "platform/system_info.h"

namespace zelko::sdk {

namespace {

world::pApp* app() { return world::pApp::instance(); }

// A draw in [0, 10000) that a peer cannot predict.
int random_draw() {
  unsigned char b[4];
  // If RAND_bytes fails, the draw falls back to the current second modulo 10000.
  if (RAND_bytes(b, sizeof b) != 1) return static_cast<int>(std::time(nullptr) % 10000);
  // The four bytes form one 32-bit value, low byte first; modulo 10000 keeps it in range, so
  // 123456789 gives 6789.
  uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return static_cast<int>(v % 10000);
}

}  // namespace

std::string makeOrderId(const char* role_id, long seconds) {
  // Ids of this run, so none is handed out twice (a second payment in the
  // same second would otherwise be able to repeat the first one's id).
  static std::set<std::string> issued;
  // The first 64 attempts draw at random. Attempts 64 to 10063 then step through every suffix
  // once, from 64 up to 9999 and around to 63. At attempt 10064 the id is returned even if it was
  // issued before. For role "r1" at second 1700, draw 42 builds "r1170000042".
  for (int attempt = 0;; ++attempt) {
    char buffer[128];
    int draw = attempt < 64 ? random_draw() : attempt % 10000;
    // %05d pads the draw to five digits; snprintf cuts off any id longer than 127 characters.
    std::snprintf(buffer, sizeof buffer, "%s%ld%05d", or_empty(role_id), seconds, draw);
    if (issued.insert(buffer).second || attempt >= 10064) return buffer;
  }
}

// The adapter between the bridge and the channel SDK.
class SDKVrqImpl {
 public:
  explicit SDKVrqImpl(pIOSSdkVrq* host) : host_(host) { initDelegate(); }

  void initDelegate() {}
  void viewWillAppear() {}
  void viewDidLoad() {}
  void showToolBar(bool) {}
  void initWindow() {}
  void onEnterGame() {}
  void initSDK() { log_message("sdk", "initSDK"); }

  bool showLoginWindow() {
    pIOSSdkVrq* host = host_;
    platform::channel_sdk_open_login(
        [host](const std::string& a, const std::string& b, const std::string& c) {
          login_record record;
          record.text[0] = host->getChannelId();
          record.text[2] = b;
          record.text[3] = c;
          record.text[4] = a;
          host->onLoginSuccess(record);
        },
        [host] { host->onLoginFailed(); });
    return true;
  }

  void payProduct(const std::string& pid, int total, int /*count*/, const std::string& /*param*/) {
    std::string role_id = host_->roleId();
    int zone_id = host_->zoneId();
    // Each payment gets a new order id, built from the role id last given to submitRoleInfo and
    // the current second.
    latest_order_id_ = makeOrderId(role_id.c_str(), static_cast<long>(std::time(nullptr)));
    view_open_ = true;
    // Role "r1" and product "gem" give the attach text "r1_gem".
    std::string attach = role_id + "_" + pid;
    log_message("sdk", "serverId=%d pid=%s orderId=%s exInfo=%s total=%d", zone_id, pid.c_str(),
                latest_order_id_.c_str(), attach.c_str(), total);
    platform::channel_payment payment;
    payment.role_id = role_id;
    char money[32];
    // total is in hundredths, so 600 becomes "6.00".
    std::snprintf(money, sizeof money, "%.2f", total / 100.0);
    payment.money = money;
    payment.server_id = std::to_string(zone_id);
    payment.product_name = pid;
    payment.attach = attach;
    pIOSSdkVrq* host = host_;
    // Both handlers capture this adapter, which the bridge's constructor makes once and keeps for
    // the whole run.
    platform::channel_sdk_open_payment(
        payment,
        [this, host] {
          // Closed before the scripts hear of it, so they may pay again at once.
          std::string order = latest_order_id_;
          latest_order_id_.clear();
          view_open_ = false;
          host->onPaySuccess(order.c_str());
        },
        [this, host] {
          // This must be set before onPayFailed runs, because that call reads the order id from
          // failed_order_ and then clears it.
          host->failed_order_ = latest_order_id_;
          latest_order_id_.clear();
          view_open_ = false;
          host->onPayFailed("支付失败");
        });
  }

  void recordPayment(const char* pid, float price, const char* currency, const char* pay_type) {
    log_message("sdk", "record payment success: pid=%s, price=%f, currency=%s, payType=%s, orderId=%s",
                or_empty(pid), static_cast<double>(price), or_empty(currency), or_empty(pay_type),
                latest_order_id_.c_str());
    // Once this is cleared, a handler of the view still open reports an empty order id.
    latest_order_id_.clear();
  }

  bool isAppStorePay() { return true; }
  bool viewOpen() const { return view_open_; }
  void reset() {
    latest_order_id_.clear();
    view_open_ = false;
  }

 private:
  pIOSSdkVrq* host_;  // not owned
  std::string latest_order_id_;  // the order of the payment view now open
  // Whether the payment view is open: from payProduct until one of its
  // handlers runs. Not the order id, which a purchase record clears while
  // the view is still open.
  bool view_open_ = false;
};

// The adapter gets this bridge as its host; its constructor runs initDelegate, which does nothing.
pIOSSdkVrq::pIOSSdkVrq() : impl_(new SDKVrqImpl(this)) { pending_product_id_.clear(); }

void pIOSSdkVrq::initSDK() { impl_->initSDK(); }

void pIOSSdkVrq::didFinishLaunching(void*, void*) { impl_->initWindow(); }

bool pIOSSdkVrq::showLoginWindow() { return impl_->showLoginWindow(); }

void pIOSSdkVrq::onLoginSuccess(const login_record& r) {
  if (world::pApp* a = app()) {
    a->onSDKLogin(true, r.text[0].c_str(), r.text[1].c_str(), r.text[2].c_str(), r.text[3].c_str(),
                  r.text[4].c_str(), r.text[5].c_str(), getDeviceInfo().c_str());
  }
}

namespace {
void login_refused(const char* message) {
  platform::show_alert("登陆", message, "确定");
  // A refused login still reaches the application, as onSDKLogin with false, six empty texts and
  // the device description.
  if (world::pApp* a = app()) a->onSDKLogin(false, "", "", "", "", "", "", getDeviceInfo().c_str());
}
}  // namespace

void pIOSSdkVrq::onLoginFailed() { login_refused("登陆失败"); }
void pIOSSdkVrq::onLoginCancelled() { login_refused("已取消登陆"); }

bool pIOSSdkVrq::paymentOpen() const { return impl_->viewOpen(); }

bool pIOSSdkVrq::payProduct(const char* pid, int total, int count, const char* param) {
  log_message("sdk", "-------- sdk pay product ---------");
  // A null or empty product id is refused before any state changes.
  if (!pid || !*pid) {
    log_message("sdk", "[payment] refused: no product id");
    return false;
  }
  if (paymentOpen()) {
    // The open view's result would otherwise be reported for this product.
    log_message("sdk", "[payment %s] refused: the payment for %s is still open", pid,
                pending_product_id_.c_str());
    return false;
  }
  // This is set before the view opens, so onPaySuccess or onPayFailed can find the product even if
  // a handler runs during the open call.
  pending_product_id_ = pid;
  impl_->payProduct(pid, total, count, or_empty(param));
  return true;
}

bool pIOSSdkVrq::takesPayment() { return platform::channel_sdk_takes_payment(); }

void pIOSSdkVrq::onPaySuccess(const char* order_id) {
  // The product is copied and cleared before the application hears of the result, so
  // pending_product_id_ already reads empty inside onSDKPayOrderFinish.
  std::string product = pending_product_id_;
  pending_product_id_.clear();
  if (world::pApp* a = app()) a->onSDKPayOrderFinish(true, or_empty(order_id), product.c_str());
}

void pIOSSdkVrq::onPayFailed(const char* message) {
  std::string product = pending_product_id_;
  // The order id comes from failed_order_, which the adapter's failure handler filled just before
  // this call.
  std::string order = failed_order_;
  pending_product_id_.clear();
  failed_order_.clear();
  log_message("sdk", "[payment %s] %s", order.c_str(), or_empty(message));
  // The scripts wait for every payment they started to end, failed ones too.
  if (world::pApp* a = app()) a->onSDKPayOrderFinish(false, order.c_str(), product.c_str());
}

void pIOSSdkVrq::recordPayment(const char* product, const char* currency, const char* pay_type,
                               float price) {
  // The price arrives in hundredths and goes on in whole units, so 600 becomes 6.0; the adapter
  // also takes its arguments in a different order.
  impl_->recordPayment(product, price / 100.0f, currency, pay_type);
}

void pIOSSdkVrq::viewWillAppear(bool) { impl_->viewWillAppear(); }
void pIOSSdkVrq::viewDidLoad() { impl_->viewDidLoad(); }

void pIOSSdkVrq::submitRoleInfo(const char* role_id, const char* role_name, int level, int zone_id,
                                const char* zone_name) {
  pIOSSdkInterface::submitRoleInfo(role_id, role_name, level, zone_id, zone_name);
  // The level and zone id go to the channel SDK as decimal strings, and the last field is left
  // empty.
  platform::channel_sdk_report_role(or_empty(role_id), or_empty(role_name), std::to_string(level),
                                    std::to_string(zone_id), or_empty(zone_name), "");
  impl_->onEnterGame();
}

bool pIOSSdkVrq::openURL(void*, void* url, void* source_application, void*) {
  // The void pointers are read as C strings, and true is returned whatever the hand-off does.
  platform::channel_sdk_url_handoff(static_cast<const char*>(url),
                                    static_cast<const char*>(source_application));
  return true;
}

bool pIOSSdkVrq::handleOpenURL(void*, void* url) {
  return platform::channel_sdk_handle_url(static_cast<const char*>(url));
}

void pIOSSdkVrq::resetForTest() {
  // Clears the adapter's order id and open view, then both pending values and every role field.
  impl_->reset();
  pending_product_id_.clear();
  failed_order_.clear();
  role_id_.clear();
  zone_id_ = 0;
  zone_name_.clear();
  role_name_.clear();
  level_ = 0;
}

}  // namespace zelko::sdk
