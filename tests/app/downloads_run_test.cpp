// Downloads as a game makes them: a start script of the zelko program runs
// many small downloads against the loopback HTTP peer, keeping every
// downloader or letting each go in its "onFinish", and every one arrives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "support/app_bundle.h"
#include "support/child_run.h"
#include "support/http_peer.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::child_run;
using zelko::test::http_peer;
using zelko::test::test_bundle;

struct downloads_case {
  const char* name;
  int count;
  int per_refresh;  // started in each network step until all are
  bool drop;        // each downloader let go in its onFinish
};

void PrintTo(const downloads_case& c, std::ostream* os) { *os << c.name; }

class downloads_run : public testing::TestWithParam<downloads_case> {};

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
local app = get_app()
keep = {}
local arrived, failed, started = 0, 0, 0
local D = class(zelko.io.pHttpDownloader)
function D:onFinish(text)
  if text == 'fifteen bytes!!' then arrived = arrived + 1 else failed = failed + 1 end
  if DROP then keep[self.index] = nil end
  if arrived + failed == COUNT then kxlog('test: arrived ' .. arrived .. ' failed ' .. failed) end
end
function app:netUpdate(e)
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
  // Paced at 60 refreshes a second for longer than the test waits; ended as
  // a quit once every download is back.
  child_run run({binary_dir() + "/programs/zelko", "--headless", "--frames", "100000000", "--bundle", b.bundle(),
                 "--documents", b.documents()},
                {}, b.documents() + "-out.txt");
  ASSERT_TRUE(run.wait_for("test: arrived ", std::chrono::seconds(60))) << run.output();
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

}  // namespace
