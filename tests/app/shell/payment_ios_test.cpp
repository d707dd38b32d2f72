// The platform's payment object from scripts, over the store stand-in and
// the channel bridge. Answers arrive through the main loop, one turn at a
// time, which the tests run by hand.
#include "app/shell/payment_ios.h"

#include <gtest/gtest.h>

#include "app/shell/sdk_interface.h"
#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "platform/channel_sdk.h"
#include "platform/main_queue.h"
#include "platform/paths.h"
#include "platform/store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zelko::test {
namespace {

const char* kCatalogue = R"({
  "products": [
    {"id": "gem60", "price": 6.99, "currency_symbol": "¥"},
    {"id": "gem300", "price": 30, "currency_symbol": "¥"}
  ],
  "failing_requests": ["broken"],
  "request_error": {"code": 5, "message": "store offline"},
  "purchases": {"gem300": {"result": "failed", "code": 2}},
  "replay_at_start": [
    {"product": "gem60", "state": "purchased"},
    {"product": "gem300", "state": "restored"}
  ]
})";

class PaymentIOS : public lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    script::registrar r(server.get());
    script::slot_function("zelko::pPayment")(r);
    script::slot_function("zelko::pValue")(r);
    platform::set_documents_path(docs.path());
    platform::clear_main_queue();
    sdk::pIOSSdkVrq::instance()->resetForTest();
  }
  void TearDown() override {
    platform::clear_main_queue();
    lua_fixture::TearDown();
  }

  // Writes the stand-ins' files, then starts the store side afresh.
  void start(const std::string& catalogue, const std::string& channel) {
    docs.write("store.json", catalogue);
    docs.write("channel_sdk.json", channel);
    platform::store_reload();
    platform::channel_sdk_reload();
    reset_payment_manager();
    ASSERT_TRUE(run(R"(
      pay = zelko.pPayment.newPayment()
      got = {}
      function pay:onGetProductInfo(s, c, m) got[#got + 1] = 'info ' .. s .. ' ' .. c .. ' ' .. m end
      function pay:onPayProductFinish(s, c, m, r) got[#got + 1] = 'pay ' .. s .. ' ' .. c .. ' ' .. m .. ' ' .. r end
      function take() local g = table.concat(got, '\n'); got = {}; return g end
    )"));
  }
  std::string take() { return eval("take()"); }

  temp_dir docs;
};

TEST_F(PaymentIOS, Base64OfReceipts) {
  struct row {
    const char *in, *out;
  };
  for (const row& r : {row{"", ""}, row{"f", "Zg=="}, row{"fo", "Zm8="}, row{"foo", "Zm9v"},
                       row{"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(encodeWithBase64(r.in, std::strlen(r.in)), r.out);
  }
  std::string long_bytes(100, 'x');
  EXPECT_EQ(encodeWithBase64(long_bytes.data(), long_bytes.size()).size(), 136u);  // no line breaks
}

TEST_F(PaymentIOS, ProductRequestsAreServedOneAtATime) {
  start(kCatalogue, R"({"takes_payment": false})");
  platform::run_main_queue();  // the replayed transactions
  take();
  test::log_capture log;
  EXPECT_EQ(eval("pay:reqProductInfos('gem60;gem300;')"), "1");
  EXPECT_EQ(eval("pay:reqProductInfos('broken;gem60')"), "2");
  EXPECT_EQ(eval("pay:reqProductInfos('nosuch')"), "3");
  EXPECT_EQ(take(), "");  // never inside the call
  EXPECT_EQ(eval("pay:getProductInfo('gem60')"), "nil");
  platform::run_main_queue();
  EXPECT_EQ(take(), "info 1 0 ok");
  EXPECT_TRUE(log.contains("add req product info ------- size 3"));
  EXPECT_TRUE(log.contains("product: [id=gem60, price=6, localized_price=¥7]"));
  EXPECT_TRUE(log.contains("invalid product id: []"));  // the trailing ";"
  EXPECT_EQ(eval("pay:getProductInfo('gem60'):getk('pid'):asCString()"), "gem60");
  EXPECT_EQ(eval("pay:getProductInfo('gem60'):getk('price'):asInt()"), "6");
  EXPECT_EQ(eval("pay:getProductInfo('gem60'):getk('localizedPrice'):asCString()"), "¥7");
  EXPECT_EQ(eval("pay:getProductInfo('gem300'):getk('price'):asInt()"), "30");
  EXPECT_EQ(eval("tostring(pay:getProductInfo(nil))"), "nil");
  // A failed request reports its code and the next one still runs.
  platform::run_main_queue();
  EXPECT_EQ(take(), "info 2 5 store offline");
  platform::run_main_queue();
  EXPECT_EQ(take(), "info 3 0 ok");
  EXPECT_EQ(eval("tostring(pay:getProductInfo('nosuch'))"), "nil");
  // A request made inside a callback waits for the current one to end.
  ASSERT_TRUE(run("function pay:onGetProductInfo(s, c, m)\n"
                  "  got[#got + 1] = 'info ' .. s .. ' ' .. c\n"
                  "  if s == 4 then pay:reqProductInfos('gem300') end\n"
                  "end"));
  EXPECT_EQ(eval("pay:reqProductInfos('gem60')"), "4");
  platform::run_main_queue();
  EXPECT_EQ(take(), "info 4 0");
  platform::run_main_queue();
  EXPECT_EQ(take(), "info 5 0");
}

TEST_F(PaymentIOS, PaymentsRunOneAfterAnotherWithReceipts) {
  start(kCatalogue, R"({"takes_payment": false})");
  test::log_capture log;
  // Transactions an earlier launch left: reported without a session.
  platform::run_main_queue();
  std::string replayed = take();
  EXPECT_NE(replayed.find("pay -1 9999 gem60 "), std::string::npos) << replayed;
  EXPECT_NE(replayed.find("pay -1 9999 gem300 "), std::string::npos) << replayed;
  EXPECT_EQ(platform::store_unfinished_count(), 0u);  // both finished
  EXPECT_EQ(eval("tostring(pay:canMakePurchase())"), "true");

  EXPECT_EQ(eval("pay:reqProductInfos('gem60;gem300')"), "1");
  platform::run_main_queue();
  take();
  EXPECT_EQ(eval("pay:payProduct('gem60', 699, 1, 'x')"), "2");
  EXPECT_EQ(eval("pay:payProduct('gem300', 3000, 1, 'x')"), "3");
  EXPECT_EQ(platform::store_unfinished_count(), 1u);  // the second waits
  // Unknown product: answered inside the call, its session id consumed.
  EXPECT_EQ(eval("pay:payProduct('nosuch', 1, 1, '')"), "-1");
  EXPECT_EQ(take(), "pay 4 -1 no such product ");
  EXPECT_EQ(eval("pay:payProduct(nil, 1, 1, nil)"), "-1");
  EXPECT_EQ(take(), "pay 5 -1 no such product ");

  platform::run_main_queue();
  std::string first = take();
  const std::string receipt = R"({"store":"zelko-local","transaction":"1000003","product":"gem60"})";
  const std::string receipt_b64 = encodeWithBase64(receipt.data(), receipt.size());
  EXPECT_EQ(first, "pay 2 10000 gem60 " + receipt_b64);
  EXPECT_EQ(platform::store_unfinished_count(), 1u);  // now the second one
  platform::run_main_queue();
  EXPECT_EQ(take(), "pay 3 2  ");  // failed: the store's code, no message or receipt
  EXPECT_EQ(platform::store_unfinished_count(), 0u);
  // Receipts stay out of the log.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(receipt_b64), std::string::npos) << line;
    EXPECT_EQ(line.find("zelko-local"), std::string::npos) << line;
  }
}

TEST_F(PaymentIOS, ADeviceThatMayNotPay) {
  start(R"({"can_make_payments": false, "products": [{"id": "gem60", "price": 6}]})",
        R"({"takes_payment": false})");
  EXPECT_EQ(eval("tostring(pay:canMakePurchase())"), "false");
  eval("pay:reqProductInfos('gem60')");
  platform::run_main_queue();
  take();
  EXPECT_EQ(eval("pay:payProduct('gem60', 600, 1, '')"), "2");
  platform::run_main_queue();
  EXPECT_EQ(take(), "pay 2 4  ");
}

TEST_F(PaymentIOS, TheChannelTakesPayments) {
  start(kCatalogue, "{}");
  EXPECT_TRUE(sdk::pIOSSdkVrq::instance()->isSDKPay());
  EXPECT_EQ(eval("tostring(pay:canMakePurchase())"), "true");
  size_t unfinished = platform::store_unfinished_count();  // replays nobody observes
  EXPECT_EQ(eval("pay:payProduct('gem60', 600, 1, 'x')"), "0");
  EXPECT_EQ(platform::store_unfinished_count(), unfinished);  // the store saw nothing
  // One channel payment at a time.
  EXPECT_EQ(eval("pay:payProduct('gem300', 3000, 1, 'x')"), "-1");
  EXPECT_EQ(sdk::pIOSSdkVrq::instance()->pendingProductId(), "gem60");
  platform::run_main_queue();
  EXPECT_FALSE(sdk::pIOSSdkVrq::instance()->paymentOpen());
  EXPECT_EQ(take(), "");  // channel results go to the application, not here
  EXPECT_EQ(eval("pay:payProduct('gem300', 3000, 1, 'x')"), "0");
  test::log_capture log;
  eval("pay:recordPurchase('gem300', 3000, 'CNY', 'channel')");
  EXPECT_TRUE(log.contains("record payment success: pid=gem300, price=30.000000, currency=CNY, payType=channel"));
}

}  // namespace
}  // namespace zelko::test
