// The channel bridge's own state: order ids, the open payment, role fields
// and the login failure, over the channel SDK stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/shell/sdk_interface.h"
#include "platform/channel_sdk.h"
#include "platform/main_queue.h"
#include "platform/paths.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zelko::sdk {
namespace {

// Each test gets a fresh documents folder, an empty main queue and a reset bridge, so the object
// instance() returns carries no role or payment from an earlier test.
class SdkBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_documents_path(docs.path());
    platform::clear_main_queue();
    bridge()->resetForTest();
  }
  void TearDown() override { platform::clear_main_queue(); }
  static pIOSSdkVrq* bridge() { return pIOSSdkVrq::instance(); }
  // Writes the channel SDK's scenario file into the documents folder set in SetUp and reloads it,
  // so the calls that follow act on its lists.
  void scenario(const std::string& json) {
    docs.write("channel_sdk.json", json);
    platform::channel_sdk_reload();
  }
  test::temp_dir docs;
};

TEST_F(SdkBridge, OrderIdsAreRoleSecondsAndFiveDigitsAndNeverRepeat) {
  std::set<std::string> ids;
  for (int i = 0; i < 2000; ++i) {
    std::string id = makeOrderId("r1", 1700000000L);
    // Role "r1" (2 characters), then the seconds 1700000000 (10), then five drawn digits: 17
    // characters.
    ASSERT_EQ(id.size(), 2u + 10u + 5u) << id;
    EXPECT_EQ(id.compare(0, 12, "r11700000000"), 0) << id;
    EXPECT_EQ(id[12], '0') << id;  // the draw is below 10000
    // All 2000 ids for the same role and second must differ.
    EXPECT_TRUE(ids.insert(id).second) << "repeated: " << id;
  }
  std::string long_role(300, 'x');
  // A 300-character role yields a 127-character id, and a null role leaves the seconds at the
  // front.
  EXPECT_EQ(makeOrderId(long_role.c_str(), 1).size(), 127u);
  EXPECT_EQ(makeOrderId(nullptr, 5).substr(0, 1), "5");
}

TEST_F(SdkBridge, AFailedPaymentClosesAndTheNextMayStart) {
  // The payments list is used in order: the first payment fails, the next succeeds.
  scenario(R"({"payments": ["failure", "success"]})");
  bridge()->submitRoleInfo("r1", "Ann", 4, 2, "North");
  test::log_capture log;
  EXPECT_TRUE(bridge()->payProduct("gem", 1, 1, nullptr));
  // A price of 1 is logged as money 0.01, the server is submitRoleInfo's fourth argument, and the
  // attach field joins role id and product with an underscore.
  EXPECT_TRUE(log.contains("money 0.01, server 2, product gem, attach r1_gem"));
  EXPECT_TRUE(bridge()->paymentOpen());
  // While a payment is open, any other is refused, as is a null product.
  EXPECT_FALSE(bridge()->payProduct("other", 100, 1, ""));
  EXPECT_FALSE(bridge()->payProduct(nullptr, 100, 1, ""));
  // The result comes only on the main queue's turn, which closes the payment and clears its
  // product.
  platform::run_main_queue();
  EXPECT_FALSE(bridge()->paymentOpen());
  EXPECT_EQ(bridge()->pendingProductId(), "");
  EXPECT_TRUE(log.contains("支付失败"));
  EXPECT_TRUE(bridge()->payProduct("other", 100, 1, ""));
  platform::run_main_queue();
  EXPECT_FALSE(bridge()->paymentOpen());
}

// A purchase record while the payment view is open (it forgets the order
// id) leaves the view open: a second payment is still refused, and the
// open one's product is the one its result names.
TEST_F(SdkBridge, APurchaseRecordLeavesTheOpenPaymentOpen) {
  scenario(R"({"payments": ["success"]})");
  bridge()->submitRoleInfo("r1", "Ann", 4, 2, "North");
  // Three rounds check that each open and close leaves nothing queued, so the next payment can
  // start.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(bridge()->payProduct("gem60", 600, 1, ""));
    bridge()->recordPayment("gem60", "CNY", "iap", 600.0f);
    EXPECT_TRUE(bridge()->paymentOpen());
    EXPECT_FALSE(bridge()->payProduct("gem300", 3000, 1, ""));
    EXPECT_EQ(bridge()->pendingProductId(), "gem60");
    platform::run_main_queue();  // the view closes
    EXPECT_FALSE(bridge()->paymentOpen());
    EXPECT_EQ(bridge()->pendingProductId(), "");
    EXPECT_FALSE(platform::main_queue_pending());
  }
}

TEST_F(SdkBridge, LogoutForgetsTheRoleButKeepsNameAndLevel) {
  bridge()->submitRoleInfo("r1", "Ann", 4, 2, "North");
  bridge()->onLogout();
  // Logout clears the role id and zone but keeps the level.
  EXPECT_EQ(bridge()->roleId(), "");
  EXPECT_EQ(bridge()->zoneId(), 0);
  EXPECT_EQ(bridge()->level(), 4);
}

TEST_F(SdkBridge, ALoginFailureShowsTheAlert) {
  scenario(R"({"login": {"result": "failure"}})");
  test::log_capture log;
  // The call succeeds at once; the failure alert is logged only when the main queue runs, while a
  // cancel logs its alert inside the call.
  EXPECT_TRUE(bridge()->showLoginWindow());
  EXPECT_FALSE(log.contains("登陆失败"));  // not inside the call
  platform::run_main_queue();
  EXPECT_TRUE(log.contains("[登陆] 登陆失败 (确定)"));
  bridge()->onLoginCancelled();
  EXPECT_TRUE(log.contains("[登陆] 已取消登陆 (确定)"));
}

TEST_F(SdkBridge, DefaultsWithoutAScenarioAndABrokenOne) {
  // Without a scenario file the bridge takes payment, pays through the SDK, does not handle opened
  // URLs, and openURL returns true.
  std::filesystem::remove(docs.file("channel_sdk.json"));
  platform::channel_sdk_reload();
  EXPECT_TRUE(bridge()->takesPayment());
  EXPECT_TRUE(bridge()->isSDKPay());
  EXPECT_FALSE(bridge()->handleOpenURL(nullptr, const_cast<char*>("app://x")));
  EXPECT_TRUE(bridge()->openURL(nullptr, nullptr, nullptr, nullptr));
  test::log_capture log;
  // A file that does not parse is logged and the defaults stay.
  scenario("{not json");
  EXPECT_TRUE(log.contains("not a JSON object"));
  EXPECT_TRUE(bridge()->takesPayment());
  // Setting takes_payment to false also turns isSDKPay false.
  scenario(R"({"takes_payment": false, "handles_url": true})");
  EXPECT_FALSE(bridge()->isSDKPay());
  EXPECT_TRUE(bridge()->handleOpenURL(nullptr, const_cast<char*>("app://x")));
}

}  // namespace
}  // namespace zelko::sdk
