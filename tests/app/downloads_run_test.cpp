// Downloads as a game makes them: a start script of the zelko program runs
// many small downloads against the loopback HTTP peer, keeping every
// downloader or letting each go in its "onFinish", and every one arrives;
// larger ones under an address-space limit each end in an "onFinish".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/child_run.h"
#include "support/http_peer.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::child_run;
using zelko::test::http_peer;
using zelko::test::temp_dir;
using zelko::test::test_bundle;

struct downloads_case {
  const char* name;
  int count;
  int per_refresh;  // started in each network step until all are
  bool drop;        // each downloader let go in its onFinish
};

void PrintTo(const downloads_case& c, std::ostream* os) { *os << c.name; }

class downloads_run : public testing::TestWithParam<downloads_case> {};

using zelko::test::paced_program;

// Small chunked answers (no length), as a game's news, lists and settings
// come: none of them fails for the memory the downloads may hold together.
TEST_P(downloads_run, every_small_download_arrives) {
  const downloads_case& c = GetParam();
  http_peer peer;
  peer.put("/news.txt", "fifteen bytes!!");
  peer.set("/news.txt", R"({"chunked": 4})");
  const std::string script = "URL = '" + peer.url("/news.txt") + "'\nCOUNT = " + std::to_string(c.count) +
                             "\nPER_REFRESH = " + std::to_string(c.per_refresh) +
                             "\nDROP = " + (c.drop ? "true" : "false") + R"(
-- Held in a global: the app's callbacks live in its script table, whose
-- wrapper goes with the script's last reference to it. Held in a local of
-- this chunk, a collection in some onFinish took netUpdate away and the
-- downloads stopped starting part of the way.
test_app = get_app()
keep = {}
local arrived, failed, started = 0, 0, 0
local D = class(zelko.io.pHttpDownloader)
function D:onFinish(text)
  if text == 'fifteen bytes!!' then arrived = arrived + 1 else failed = failed + 1 end
  if DROP then keep[self.index] = nil end
  if arrived + failed == COUNT then kxlog('test: arrived ' .. arrived .. ' failed ' .. failed) end
end
function test_app:netUpdate(e)
  for _ = 1, PER_REFRESH do
    if started == COUNT then return end
    started = started + 1
    local d = D.new()
    d.index = started
    keep[started] = d
    d:downloadUrl(URL)
  end
end
)";
  test_bundle b(script);
  // Ended as a quit once every download is back.
  child_run run(paced_program(b), {}, b.documents() + "-out.txt");
  // The requests the peer saw tell a run that stopped starting downloads
  // from one whose answers never came back.
  ASSERT_TRUE(run.wait_for("test: arrived ", std::chrono::seconds(60)))
      << "requests " << peer.requests("/news.txt").size() << " of " << c.count << "\n"
      << run.output();
  run.signal(SIGTERM);
  const int status = run.wait_exit(std::chrono::seconds(60));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string out = run.output();
  EXPECT_NE(out.find("test: arrived " + std::to_string(c.count) + " failed 0"), std::string::npos)
      << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_EQ(out.find("would pass"), std::string::npos);
  EXPECT_EQ(peer.requests("/news.txt").size(), static_cast<size_t>(c.count));
}

INSTANTIATE_TEST_SUITE_P(zelko_run, downloads_run,
                         testing::Values(downloads_case{"kept_all_at_once", 700, 700, false},
                                         downloads_case{"dropped_in_onFinish", 1200, 40, true}),
                         [](const testing::TestParamInfo<downloads_case>& i) { return std::string(i.param.name); });

// 50 chunked 5 MiB downloads started at once while the program may take
// only 200 MiB more address space than it holds after start-up (RLIMIT_AS,
// set on the running program): many cannot get their memory. Each one still
// ends in an "onFinish" (with the empty text when it failed), each failure
// is named by URL in the log, and the program does not abort. Before, every
// body past 1 MiB reserved a 512 MiB mapping; when that failed it grew on
// the heap until an allocation failed and an assertion ended the program.
TEST(downloads_run, under_an_address_space_limit_every_download_finishes) {
  if (zelko::test::sanitized)
    GTEST_SKIP() << "a sanitizer's allocator ends the program when memory runs out, and its shadow takes address "
                    "space by terabytes";
  constexpr int count = 50;
  constexpr long long size = 5ll << 20;
  http_peer peer;
  peer.set("/body", "{\"generate\": " + std::to_string(size) + ", \"chunked\": 1, \"text\": true}");
  // The downloads start once this file exists: after the limit is set.
  temp_dir gate;
  const std::string go = gate.file("go");
  const std::string script = "URL = '" + peer.url("/body") + "'\nSIZE = " + std::to_string(size) +
                             "\nCOUNT = " + std::to_string(count) + "\nGO = '" + go + R"('
-- Held in a global: the app's callbacks live in its script table.
test_app = get_app()
keep = {}
-- onFinish only writes slots that exist already, so that a call that comes
-- is counted even when the script's own memory has run out.
local failed_at = {}
for i = 1, COUNT do failed_at[i] = false end
local came, refreshes, started, reported = 0, 0, false, false
local D = class(zelko.io.pHttpDownloader)
function D:onFinish(text)
  came = came + 1
  if #text ~= SIZE then failed_at[self.index] = true end
end
local function address_space()
  local f = io.open('/proc/self/status', 'r')
  local kb = f:read('*a'):match('VmSize:%s*(%d+)')
  f:close()
  return kb
end
local function report()
  local list = {}
  for i = 1, COUNT do
    if failed_at[i] then list[#list + 1] = i end
  end
  kxlog('test: came ' .. came .. ' failed [' .. table.concat(list, ',') .. ']')
end
function test_app:netUpdate(e)
  refreshes = refreshes + 1
  if refreshes == 30 then kxlog('test: address space ' .. address_space()) end
  if refreshes > 30 and not started then
    local f = io.open(GO, 'r')
    if f then
      f:close()
      started = true
      for i = 1, COUNT do
        local d = D.new()
        d.index = i
        keep[i] = d
        d:downloadUrl(URL .. '?n=' .. i)
      end
    end
  elseif started and not reported and came >= COUNT then
    collectgarbage()
    reported = pcall(report)
  end
end
)";
  test_bundle b(script);
  child_run run(paced_program(b), {}, b.documents() + "-out.txt");
  ASSERT_TRUE(run.wait_for("test: address space ", std::chrono::seconds(60))) << run.output();
  std::string out = run.output();
  const long long held_kib = std::atoll(out.c_str() + out.find("test: address space ") + 20);
  ASSERT_GT(held_kib, 0);
  const rlimit limit{static_cast<rlim_t>(held_kib * 1024 + (200ll << 20)), RLIM_INFINITY};
  ASSERT_EQ(prlimit(run.pid(), RLIMIT_AS, &limit, nullptr), 0);
  std::ofstream(go) << "go";
  const bool reported = run.wait_for("test: came ", std::chrono::seconds(60));
  out = run.output();
  const std::string tail = out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  ASSERT_TRUE(reported) << tail;
  EXPECT_EQ(out.find("Assertion"), std::string::npos) << tail;
  const size_t at = out.find("test: came ");
  EXPECT_EQ(std::atoi(out.c_str() + at + 11), count) << out.substr(at, 400);
  // Every failed download has a line of the engine's naming its URL.
  const std::string list = out.substr(out.find('[', at) + 1, out.find(']', at) - out.find('[', at) - 1);
  std::stringstream failed(list);
  for (std::string index; std::getline(failed, index, ',');) {
    const std::string named = "fetch " + peer.url("/body") + "?n=" + index + " failed: ";
    EXPECT_NE(out.find(named), std::string::npos) << "download " << index << " failed without a line naming it";
  }
  run.signal(SIGTERM);
  const int status = run.wait_exit(std::chrono::seconds(60));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
