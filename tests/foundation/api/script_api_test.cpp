// The engine side of the foundation's script API: timers firing "on_tick",
// the configuration reached from a script, calendar time under a fixed TZ and
// the device identifier across two runs of zelko-lua.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "../io/io_fixture.h"
#include "../scripting/lua_fixture.h"
#include "foundation/config.h"
#include "foundation/json/value.h"
#include "foundation/math.h"
#include "foundation/script_functions.h"
#include "foundation/scripting/registration.h"
#include "foundation/timer.h"

namespace zelko {
namespace {

class ScriptApiTest : public test::lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    script::register_all(server.get());
    timer::init_wheel();
    nttimer::init_wheels();
  }
  void TearDown() override {
    lua_fixture::TearDown();
    timer::release_wheel();
    nttimer::release_wheels();
  }
  static void step() {
    timer::dispatch();
    nttimer::dispatch_frame();
  }
};

TEST_F(ScriptApiTest, TimersCallOnTick) {
  ASSERT_TRUE(run(R"(
    fired = {}
    Tick = class(zelko.s_timer)
    function Tick:on_tick() fired[#fired + 1] = "s" end
    Repeat = class(zelko.s_timer)
    function Repeat:on_tick() fired[#fired + 1] = "r"; self:activate(0) end
    NT = class(zelko.nt_timer)
    function NT:on_tick() fired[#fired + 1] = "n" end
    t = Tick.new(); assert(t:activate(2))
    r = Repeat.new(); assert(r:activate(1))
    n = NT.new(); assert(n:activate(1))
    silent = zelko.s_timer.new(); assert(silent:activate(1))  -- no on_tick: fires quietly
  )"));
  step();
  EXPECT_EQ(eval("table.concat(fired, ',')"), "r");  // re-armed with 0: not again this tick
  step();
  EXPECT_EQ(eval("table.concat(fired, ',')"), "r,s,r");
  ASSERT_TRUE(run("zelko.nt_timer.dispatch()"));
  EXPECT_EQ(eval("table.concat(fired, ',')"), "r,s,r,n");

  // A pending timer the script drops is destroyed and never fires.
  ASSERT_TRUE(run("t:activate(1); t = nil; r:deactivate(); collectgarbage(); collectgarbage()"));
  step();
  EXPECT_EQ(eval("table.concat(fired, ',')"), "r,s,r,n");

  // Normal mode follows the logic steps; reset forgets pending timers.
  ASSERT_TRUE(run(R"(
    m = NT.new(); m:setNormalMode(); assert(m:activate(1))
    p = NT.new(); assert(p:activate(1))
    zelko.nt_timer.reset()
  )"));
  step();
  ASSERT_TRUE(run("zelko.nt_timer.dispatch()"));
  EXPECT_EQ(eval("table.concat(fired, ',')"), "r,s,r,n");
  ASSERT_TRUE(run("assert(p:activate(1)); zelko.nt_timer.dispatch()"));
  EXPECT_EQ(eval("table.concat(fired, ',')"), "r,s,r,n,n");
}

pConfig* g_config = nullptr;
pConfig* test_config() { return g_config; }

TEST_F(ScriptApiTest, ConfigurationFromScripts) {
  test::io_world world;
  test::temp_dir folder;
  folder.write("config.json", R"({"global":{"volume":3,"name":"zelko","bad":"x"}})");
  world.server().mount("etc", folder.path().c_str());
  pPtr<pConfig> config(new pConfig);
  config->setIOServer(pPtr<io::pIOServer>(&world.server()));
  ASSERT_TRUE(config->load("etc:config.json"));
  g_config = config.get();
  script::registrar(server.get()).global<&test_config>("test_config");
  ASSERT_TRUE(run(R"(
    local c = test_config()
    assert(c:getConfigInt("global", "volume", 0) == 3)
    assert(c:getConfigInt("global", "bad", 9) == 9)
    assert(c:getConfigStr("global", "name", "") == "zelko")
    assert(c:getConfigStr("global", "missing", "dflt") == "dflt")
    assert(c:getConfigStr(nil, "name", "dflt") == "dflt")
    c:setConfigInt("global", "volume", 5)
    c:setConfigStr("audio", "track", "intro")
  )"));
  g_config = nullptr;
  EXPECT_EQ(folder.read("config.json"),
            "{\"audio\":{\"track\":\"intro\"},\"global\":{\"bad\":\"x\",\"name\":\"zelko\","
            "\"volume\":5}}\n");
}

pPoint g_point{1.5f, -2.0f};
pPoint& test_point() { return g_point; }
const pPoint& test_const_point() { return g_point; }

TEST_F(ScriptApiTest, PointsAreReadAndChangedInPlace) {
  // A point result wraps the engine's own record: what the script writes
  // is in the record, and a later change of the record shows in the
  // wrapper the script still holds.
  script::registrar(server.get())
      .global<&test_point>("test_point")
      .global<&test_const_point>("test_const_point");
  ASSERT_TRUE(run(R"(
    p = test_point()
    assert(p:x() == 1.5 and p:y() == -2)
    p:x(3.25)
    p:y(0.5)
    local c = test_const_point()
    assert(c:x() == 3.25 and c:y() == 0.5)
    assert(not rawequal(c, p), "each result is a wrapper of its own")
  )"));
  EXPECT_EQ(g_point.x, 3.25f);
  EXPECT_EQ(g_point.y, 0.5f);
  g_point = {7.0f, 8.0f};
  EXPECT_EQ(eval("p:x() + p:y()"), "15");
}

class TimeZoneTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? tz : "";
    had_ = tz != nullptr;
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void use(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(TimeZoneTest, MakeTimeIsOneHourEarlier) {
  struct row {
    const char* tz;
    const char* text;
    int expected;
  };
  const row rows[] = {
      {"UTC0", "2017-6-12 10:30:00", 1497259800},      // 09:30 UTC
      {"CST-8", "2017-6-12 10:30:00", 1497231000},     // 09:30 at UTC+8
      {"UTC0", "2017-13-1 1:0:0", 1514764800},         // month 13: January 2018, 00:00
      {"UTC0", "2017-6-12 10:30:00 trailing", 1497259800},
      {"UTC0", "2017-6-12", -1},
      // Fields at the bottom of the int range, and times past 32 bits.
      {"UTC0", "-2147483648-1-1 1:0:0", -1},
      {"UTC0", "2017--2147483648-1 1:0:0", -1},
      {"UTC0", "2017-1-1 -2147483648:0:0", -1},
      {"UTC0", "2040-1-1 1:0:0", -1},
      {"UTC0", "1900-1-1 1:0:0", -1},
      {"UTC0", "2038-1-19 4:14:7", 2147483647},  // the last second that fits
  };
  for (const auto& r : rows) {
    use(r.tz);
    EXPECT_EQ(makeTime(r.text), r.expected) << r.tz << " " << r.text;
  }
}

TEST_F(TimeZoneTest, LocalTimeFields) {
  use("CST-8");
  pPtr<pValue> v(localTime(1497259800));  // 2017-06-12 09:30 UTC
  EXPECT_STREQ(v->toStr(),
               "{\"day\":12,\"hour\":17,\"min\":30,\"month\":6,\"sec\":0,\"wday\":1,\"year\":2017}\n");
  pPtr<pValue> now(localTime(-5));
  EXPECT_GE((*now)["year"].asInt(), 2017);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The shell command that runs the os script with home as the user's data
// folder; the script writes the device identifier to out.
std::string os_script_command(const test::temp_dir& home, const std::string& out) {
  const std::string program = std::string(std::getenv("ZELKO_BINARY_DIR")) + "/programs/zelko-lua";
  const std::string script = std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/tests/foundation/api/os_test.lua";
  return "XDG_DATA_HOME='" + home.path() + "' '" + program + "' '" + script + "' '" + out + "'";
}

TEST(DeviceIdTest, StableAcrossTwoRuns) {
  test::temp_dir home;
  std::string ids[2];
  for (int i = 0; i < 2; ++i) {
    std::string out = home.file("id" + std::to_string(i));
    std::string cmd = os_script_command(home, out) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ids[i] = read_file(out);
  }
  EXPECT_EQ(ids[0].size(), 36u);
  EXPECT_EQ(ids[0], ids[1]);
  // Kept in the Documents folder.
  EXPECT_EQ(read_file(home.path() + "/zelko/Documents/device_id"), ids[0] + "\n");
}

// The game opened twice at once on a new device: every run takes the one
// identifier the file keeps, none makes one of its own that is lost.
TEST(DeviceIdTest, RunsStartedTogetherAgreeOnOneIdentifier) {
  constexpr int rounds = 8, runs = 6;
  for (int round = 0; round < rounds; ++round) {
    test::temp_dir home;
    std::string cmd;
    for (int i = 0; i < runs; ++i) {
      cmd += os_script_command(home, home.file("id" + std::to_string(i))) + " >/dev/null 2>&1 & ";
    }
    cmd += "wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string stored = read_file(home.path() + "/zelko/Documents/device_id");
    ASSERT_EQ(stored.size(), 37u) << "round " << round;
    for (int i = 0; i < runs; ++i) {
      EXPECT_EQ(read_file(home.file("id" + std::to_string(i))) + "\n", stored) << "round " << round << ", run " << i;
    }
  }
}

}  // namespace
}  // namespace zelko
