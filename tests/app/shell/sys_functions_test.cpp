// The scripts' table zelko.sys, called from Lua.
#include "app/shell/sys_functions.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>

#include "app/shell/sdk_interface.h"
#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "platform/analytics.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zelko::test {
namespace {

// Counts calls of the exit handler. It is a global so that the capture-free lambda given to
// sys::set_exit_handler can reach it, and the test sets it to zero before use.
int g_exits = 0;

// Each test gets the zelko.sys table on a fresh script server and Documents in its own temporary
// folder. URLs are recorded instead of opened, and analytics, the kept role account and the SDK
// bridge are cleared, since these outlive a single test.
class SysFunctions : public lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    // The registrar needs the server that lua_fixture::SetUp makes, so registration has to come
    // after that call.
    script::registrar r(server.get());
    script::slot_function("zelko::sys")(r);
    platform::set_documents_path(docs.path());
    // In record mode navigateUpdate only appends to platform::recorded_urls(), which
    // NavigateUpdateOpensOnlyWebAddresses compares.
    platform::set_url_open_mode(platform::url_open_mode::record);
    platform::clear_recorded_urls();
    platform::analytics_reset();
    // The first-account rule keeps whichever account was submitted first, so an earlier test's
    // account would leak in without this reset.
    sys::reset_role_account();
    sdk::pIOSSdkVrq::instance()->resetForTest();
    // An unset LANG is saved as the empty text.
    saved_lang_ = std::getenv("LANG") ? std::getenv("LANG") : "";
  }
  void TearDown() override {
    setenv("LANG", saved_lang_.c_str(), 1);
    lua_fixture::TearDown();
  }
  temp_dir docs;
  std::string saved_lang_;
};

TEST_F(SysFunctions, ConstantAnswers) {
  const std::pair<const char*, const char*> rows[] = {
      {"zelko.sys.getMacAddr()", "02:00:00:00:00:00"},
      {"zelko.sys.isArm64Arch()", "true"},
      {"zelko.sys.isGoogleplayBilling()", "false"},
      {"zelko.sys.isWifiConnect()", "false"},
      {"zelko.sys.isSupportSDKUserCenter()", "false"},
      {"zelko.sys.hasWeChatInstalled()", "false"},
      {"zelko.sys.getSkuPrice('gem')", ""},
      {"zelko.sys.getSkuPrice(nil)", ""},
      {"zelko.sys.getPushClientId()", "nil"},
      {"zelko.sys.getPushDeviceToken()", "nil"},
      {"zelko.sys.isSDKLogin()", "true"},
      {"zelko.sys.getChannelId()", "ios_appstore"},
  };
  // Wrapping each call in tostring makes nil read "nil" and booleans read "true"/"false", while an
  // empty string stays "".
  for (const auto& [call, answer] : rows) EXPECT_EQ(eval(std::string("tostring(") + call + ")"), answer) << call;
  int count = 0;
  lua_State* L = server->state();
  lua_getglobal(L, "zelko");
  lua_getfield(L, -1, "sys");
  lua_pushnil(L);
  // The loop checks the key's type before lua_tostring, because converting a number key in place
  // would break lua_next. Each pass pops only the value, so the key is left for the next lua_next.
  while (lua_next(L, -2)) {
    const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
    // Names starting with "__" are metamethods and are not counted. Only function values count.
    if (lua_isfunction(L, -1) && std::string(key).rfind("__", 0) != 0 &&
        std::string(key) != "new") {
      ++count;  // "new" belongs to every class table
    }
    lua_pop(L, 1);
  }
  // Pops the sys table and the zelko table pushed above.
  lua_pop(L, 2);
  EXPECT_EQ(count, 42);
}

TEST_F(SysFunctions, DeviceInformationComesFromUnameAndStays) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  // Builds the text machine|sysname|release from the same uname call the code under test makes.
  std::string expected = std::string(u.machine) + "|" + u.sysname + "|" + u.release;
  EXPECT_EQ(eval("zelko.sys.getDeviceInfo()"), expected);
  EXPECT_EQ(eval("tostring(zelko.sys.getDeviceInfo() == zelko.sys.getDeviceInfo())"), "true");
  // The advertising-id stand-in: one identifier, kept in Documents.
  std::string muid = eval("zelko.sys.getMuid()");
  // 36 characters is a UUID written as 32 hex digits and 4 hyphens.
  EXPECT_EQ(muid.size(), 36u);
  EXPECT_EQ(eval("zelko.sys.getMuid()"), muid);
  // The identifier is stored followed by a newline, and the second call must return that same
  // stored value.
  EXPECT_EQ(docs.read("device_id"), muid + "\n");
}

// A Documents folder that cannot keep the identifier: a game asking on every
// refresh still gets one identifier for the whole run, and one log line.
TEST_F(SysFunctions, AnIdentifierThatCannotBeKeptStaysForTheRun) {
  struct row {
    const char* what;
    std::string documents;
  };
  // "blocker" is a regular file, so "blocker/Documents" cannot become a folder. "taken/device_id"
  // is a folder, so no file can be written at that name.
  docs.write("blocker", "a file, not a folder");
  docs.write("taken/device_id/inside", "a folder where the file would be");
  const row rows[] = {
      {"a folder below a regular file", docs.file("blocker/Documents")},
      {"a folder named device_id", docs.file("taken")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    platform::set_documents_path(r.documents);
    log_capture log;
    // A thousand asks must return the first identifier every time and log the failure to keep it
    // only once.
    ASSERT_TRUE(run("first_muid = zelko.sys.getMuid()\n"
                    "muid_changes = 0\n"
                    "for i = 1, 1000 do\n"
                    "  if zelko.sys.getMuid() ~= first_muid then muid_changes = muid_changes + 1 end\n"
                    "end\n"));
    EXPECT_EQ(eval("#first_muid"), "36");
    EXPECT_EQ(eval("muid_changes"), "0");
    EXPECT_EQ(log.messages("device").size(), 1u);
  }
}

TEST_F(SysFunctions, LocaleFromTheEnvironment) {
  // These variables would take precedence over LANG, so they are cleared and LANG alone decides.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANGUAGE");
  setenv("LANG", "zh_CN.UTF-8", 1);
  // From zh_CN.UTF-8 the codeset is dropped and the territory gives CN. The language becomes
  // zh-CN, with a hyphen in place of the underscore.
  EXPECT_EQ(eval("zelko.sys.getCountry()"), "CN");
  EXPECT_EQ(eval("zelko.sys.getLanguage()"), "zh-CN");
  setenv("LANG", "C", 1);
  // The C locale has no territory, so both calls answer nil.
  EXPECT_EQ(eval("tostring(zelko.sys.getCountry())"), "nil");
  EXPECT_EQ(eval("tostring(zelko.sys.getLanguage())"), "nil");
}

TEST_F(SysFunctions, NavigateUpdateOpensOnlyWebAddresses) {
  log_capture log;
  ASSERT_TRUE(run("zelko.sys.navigateUpdate('https://example.com/new')\n"
                  "zelko.sys.navigateUpdate('file:///etc/passwd')\n"
                  "zelko.sys.navigateUpdate('javascript:alert(1)')\n"
                  "zelko.sys.navigateUpdate(nil)\n"
                  "zelko.sys.navigateUpdate('')\n"));
  // Only the https address is opened. The nil and empty arguments open nothing as well.
  EXPECT_EQ(platform::recorded_urls(), (std::vector<std::string>{"https://example.com/new"}));
  EXPECT_TRUE(log.contains("[file:///etc/passwd] refused"));
  EXPECT_TRUE(log.contains("[javascript:alert(1)] refused"));
}

TEST_F(SysFunctions, RoleReportsKeepTheFirstAccountAndReachTheBridge) {
  log_capture log;
  // The arguments are id, name, level, zone, server, as the "[role]" log line below shows.
  ASSERT_TRUE(run("zelko.sys.submitRoleInfo('r1', 'Ann', 3, 7, 'North')\n"
                  "zelko.sys.submitRoleInfo('r2', 'Bob', 9, 8, 'South')\n"));
  // The analytics account keeps the first report (r1), while the bridge follows the latest (r2).
  const auto& account = platform::analytics_account_record();
  EXPECT_EQ(account.id, "r1");
  EXPECT_EQ(account.type, 1);
  EXPECT_EQ(account.server, "North");
  EXPECT_EQ(account.name, "Ann");
  EXPECT_EQ(account.level, 3);
  auto* bridge = sdk::pIOSSdkVrq::instance();
  EXPECT_EQ(bridge->roleId(), "r2");
  EXPECT_EQ(bridge->zoneId(), 8);
  EXPECT_EQ(bridge->level(), 9);
  EXPECT_TRUE(log.contains("submit role info|"));
  EXPECT_TRUE(log.contains("----------------- r1 Ann 3 7 North"));
  EXPECT_TRUE(log.contains("[role] id r2, name Bob, level 9, zone 8 (South), attach "));
  // Only the level changes later.
  ASSERT_TRUE(run("zelko.sys.onRoleLevelUp(1, 12)"));
  EXPECT_EQ(platform::analytics_account_record().level, 12);
  EXPECT_EQ(platform::analytics_account_record().id, "r1");
  EXPECT_EQ(bridge->level(), 12);
}

TEST_F(SysFunctions, LevelUpWithoutAnAccountStillReachesTheBridge) {
  // With no account submitted, the analytics record stays empty with level 0, yet the bridge still
  // takes the level.
  ASSERT_TRUE(run("zelko.sys.onRoleLevelUp(1, 5)"));
  EXPECT_EQ(platform::analytics_account_record().id, "");
  EXPECT_EQ(platform::analytics_account_record().level, 0);
  EXPECT_EQ(sdk::pIOSSdkVrq::instance()->level(), 5);
}

TEST_F(SysFunctions, AnalyticsCalls) {
  log_capture log;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run("zelko.sys.onConsumeJade('potion', 2, 50)\n"
                  "zelko.sys.onGainJade('quest', 30)\n"
                  "zelko.sys.onBeginCopy('c1')\n"
                  "zelko.sys.onFinishCopy('c1', false)\n"
                  "zelko.sys.onFinishCopy('c2', true)\n"
                  "zelko.sys.onBeginGuide('g1')\n"
                  "zelko.sys.onFinishGuide('g1')\n"));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[onConsumeJade] potion 2 50\n"), std::string::npos) << out;
  for (const char* line : {"[purchase potion] count 2, price 50", "[reward quest] amount 30",
                           "[mission c1] begun", "[mission c1] failed: default",
                           "[mission c2] completed", "[mission g1] begun", "[mission g1] completed"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
}

TEST_F(SysFunctions, NilArgumentsAreEmptyTexts) {
  log_capture log;
  ::testing::internal::CaptureStdout();
  // Every argument that could be text is passed as nil here. None of the output may show "(null)",
  // the way a null char* often prints through printf.
  ASSERT_TRUE(run("zelko.sys.submitRoleInfo(nil, nil, 1, 2, nil)\n"
                  "zelko.sys.onCreateRole(nil, nil, 1, 2, nil)\n"
                  "zelko.sys.onConsumeJade(nil, 1, 1)\n"
                  "zelko.sys.onBeginCopy(nil)\n"
                  "zelko.sys.setChannelInfo(nil, nil)\n"
                  "zelko.sys.setSDKUrlRoot(nil)\n"
                  "zelko.sys.shareWeChat(1, nil, nil, nil)\n"
                  "zelko.sys.showLoginWindow(nil)\n"));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("(null)"), std::string::npos) << out;
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("(null)"), std::string::npos) << line;
  EXPECT_EQ(platform::analytics_account_record().id, "");
  EXPECT_EQ(platform::analytics_account_record().type, 1);
}

TEST_F(SysFunctions, CloseAndRestartGoToTheShellsExit) {
  g_exits = 0;
  // closeGame and restartGame both end up in the installed handler, so two calls count 2.
  sys::set_exit_handler([] { ++g_exits; });
  ASSERT_TRUE(run("zelko.sys.closeGame()\nzelko.sys.restartGame()"));
  EXPECT_EQ(g_exits, 2);
  sys::set_exit_handler(nullptr);
  // Once the handler is cleared, closing only logs that there is no shell to end the run.
  log_capture log;
  ASSERT_TRUE(run("zelko.sys.closeGame()"));
  EXPECT_TRUE(log.contains("no application shell to end the run"));
}

}  // namespace
}  // namespace zelko::test
