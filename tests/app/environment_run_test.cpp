// The zelko program in a process short of what it needs: file descriptors
// used up, standard error closed, a display that is not there, threads the
// system refuses. Each case
// ends with a clear line and the right status, or carries on and recovers
// once the shortage has passed; none ends the process from inside a
// library, spins without end or writes the log where it does not belong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/http_peer.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::expect_in_order;
using zelko::test::source_dir;
using zelko::test::temp_dir;
using zelko::test::test_bundle;

// Takes every descriptor the process may still open (the run's limit is
// low, so this is quick), and gives them back.
const char* hog_lua = R"(
hog = {}
function exhaust()
  while true do
    local f = io.open('/dev/null')
    if not f then break end
    hog[#hog + 1] = f
  end
end
function release()
  for _, f in ipairs(hog) do f:close() end
  hog = {}
  collectgarbage()
end
-- Runs fn(step) every 5 logic steps, for steps 1 .. last.
function every_five(last, fn)
  local T = class(zelko.s_timer)
  local step = 0
  function T:on_tick()
    step = step + 1
    fn(step)
    if step < last then self:activate(5) end
  end
  ticker = T.new()
  ticker:activate(5)
end
)";

// A world in the main window, whose tick polls the network.
const char* world_lua = R"(
world = zelko.world.pWorld()
win = zelko.world.widget()
win:create(0, 0, nil)
win:setContext(world)
)";

struct starved_case {
  const char* name;
  std::string script;  // after hog_lua and world_lua, with PORT set to the HTTP peer's
  bool world_first;    // the world is made before the descriptors run out
  bool makes_objects_while_starved;
  std::vector<std::string> lines;  // in this order in the output
};

TEST(environment_run, a_run_out_of_file_descriptors_says_so_and_recovers) {
  zelko::test::http_peer http;
  http.put("/hello.txt", "hello");
  const std::vector<starved_case> cases = {
      {"the network's event base cannot be made: a log line, not libevent ending the process; "
       "a socket made then still counts, so dropping it leaves the base others use",
       R"(
exhaust()
make_world()
starved = zelko.socket()
release()
local L = class(zelko.socket)
accepted = 0
function L:on_accept(s) accepted = accepted + 1; kept = s end
srv = L.new()
kxlog('test: listen ' .. tostring(srv:listen('127.0.0.1', 0)))
client = zelko.socket()
kxlog('test: connect ' .. tostring(client:connect('127.0.0.1', srv:get_port())))
every_five(3, function(step)
  if step == 1 then
    kxlog('test: accepted ' .. accepted)
    -- The socket made while starved, the client and the accepted one go:
    -- the listener alone still uses the base.
    starved = nil
    client:close()
    client = nil
    kept:close()
    kept = nil
    collectgarbage(); collectgarbage()
  elseif step == 2 then
    client = zelko.socket()
    client:connect('127.0.0.1', srv:get_port())
  else
    kxlog('test: accepted again ' .. accepted)
  end
end)
)",
       false,
       true,
       {"net|", "event base: no file descriptors for it (Too many open files)", "test: listen true",
        "test: connect true", "test: accepted 1", "test: accepted again 2"}},
      {"a listener that cannot accept rests until the next poll instead of spinning, and accepts once "
       "descriptors are back",
       R"(
local L = class(zelko.socket)
accepted = 0
function L:on_accept(s) accepted = accepted + 1; kept[#kept + 1] = s end
kept, clients = {}, {}
srv = L.new()
kxlog('test: listen ' .. tostring(srv:listen('127.0.0.1', 0)))
exhaust()
-- Connections made with the descriptors just given back wait to be accepted.
for i = 1, 4 do hog[#hog]:close(); hog[#hog] = nil end
for i = 1, 4 do
  local c = zelko.socket()
  if c:connect('127.0.0.1', srv:get_port()) then clients[#clients + 1] = c end
end
kxlog('test: waiting ' .. #clients)
every_five(2, function(step)
  if step == 1 then
    kxlog('test: accepted while starved ' .. accepted)
    release()
  else
    kxlog('test: accepted ' .. accepted)
  end
end)
)",
       true,
       true,
       {"test: listen true", "test: waiting 4", "new fd fail! Too many open files",
        "test: accepted while starved 0", "accepting again", "test: accepted 4"}},
      {"libcurl that could not be loaded for want of descriptors is loaded at the next transfer",
       R"(
local function fetch(tag)
  pCurlEasyInit()
  pCurlEasySetoptStr(CURLOPT_URL, 'http://127.0.0.1:' .. PORT .. '/hello.txt')
  local code = pCurlEasyPerform()
  kxlog('test: ' .. tag .. ' ' .. code .. ' ' .. tostring(code == 0 and pCurlEasyGetData() or nil))
  pCurlEasyCleanup()
end
exhaust()
fetch('starved')
release()
fetch('fed')
)",
       true,
       false,
       {"libcurl could not be loaded", "test: starved 2 nil", "test: fed 0 hello"}},
  };
  for (const starved_case& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    // UBSan checks an object's dynamic type by reading its type record
    // through a pipe it asks the kernel for; with no descriptor left it
    // reports every object it checks as a bad one.
    if (c.makes_objects_while_starved) {
      std::printf("skipped in the sanitizer build (its type checks need descriptors): %s\n", c.name);
      continue;
    }
#endif
    std::string script = std::string("PORT = ") + std::to_string(http.port()) + "\n" + hog_lua +
                         "function make_world()\n" + world_lua + "end\n" +
                         (c.world_first ? "make_world()\n" : "") + c.script;
    test_bundle b(script);
    // A low limit keeps the hoarding short. A run that spins never ends and
    // is killed; the bound only tells a hang from a slow run. A sanitizer
    // build on a machine busy with the rest of the suite takes 20 s to
    // start and 15 s more for its exit-time leak check, so the bound leaves
    // room for that.
    zelko::test::run_result r = b.run("", "ulimit -n 96 && exec timeout -s KILL 120", "--fast --frames 40");
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 20000);
    expect_in_order(r.output.substr(0, 2000000), c.lines);
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output.substr(0, 20000);
  }
}

// zelko-lua with standard error closed, on a bundle without resource
// databases (whose library would otherwise fill the gap itself): the save
// file a script writes holds what it wrote, not the engine's log lines.
TEST(environment_run, log_lines_never_go_into_the_file_that_took_a_closed_stderr) {
  temp_dir dir;
  dir.write("bundle/etc/config.json", "{}\n");
  dir.write("save.lua",
            "local f = io.open(arg[1], 'w')\n"
            "kxlog('a log line')\n"
            "f:write('saved data\\n')\n"
            "f:close()\n"
            "print('stdout line')\n");
  for (const char* closing : {"2>&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closing);
    std::string save = dir.file("save.txt");
    std::string cmd = binary_dir() + "/programs/zelko-lua --bundle " + dir.file("bundle") + " --documents " +
                      dir.file("docs") + " " + dir.file("save.lua") + " " + save + " " + closing;
    int s = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << cmd;
    EXPECT_EQ(dir.read("save.txt"), "saved data\n");
  }
}

// A window run whose DISPLAY names no server: SDL would start a driver that
// shows nothing, and the run would go on unseen; the start fails instead.
TEST(environment_run, a_display_that_is_not_there_fails_the_start_with_its_name) {
  std::string display;
  for (int n = 4242; n < 4262 && display.empty(); ++n) {
    struct stat st;
    if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0) display = ":" + std::to_string(n);
  }
  if (display.empty()) GTEST_SKIP() << "every display from :4242 to :4261 has a server socket";
  test_bundle b("kxlog('test: started')\n");
  std::string out = b.bundle() + "/../out.txt";
  std::string cmd = "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=" + display + " timeout -s KILL 60 " +
                    binary_dir() + "/programs/zelko --fast --frames 12 --bundle " + b.bundle() +
                    " --documents " + b.documents() + " >" + out + " 2>&1";
  int s = std::system(cmd.c_str());
  std::string output = test_bundle::read(out);
  EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 1) << output;
  expect_in_order(output, {"SDL [video]: no display could be opened (DISPLAY '" + display + "'",
                           "run with --headless", "zelko: no native window could be made"});
  EXPECT_EQ(output.find("test: started"), std::string::npos) << output;
}

// A system that refuses the program's threads (a limit on threads or on
// memory): the start fails with lines that name what could not start and
// status 1, instead of the C++ runtime ending the process with an abort.
TEST(environment_run, threads_the_system_refuses_fail_the_start_with_a_clear_line) {
  test_bundle b("kxlog('test: started')\n");
  // A default thread stack (the stack limit, in KiB) larger than the address
  // space: every thread made without a size of its own is refused.
  zelko::test::run_result r = b.run("", "ulimit -s 137438953472 && exec timeout -s KILL 60");
  if (r.output.find("AddressSanitizer") != std::string::npos || r.output.find("ThreadSanitizer") != std::string::npos)
    GTEST_SKIP() << "the sanitizer's runtime does not start under such a stack limit";
  EXPECT_EQ(r.status, 1) << r.output;
  expect_in_order(r.output, {"EGL [display]: no thread to open it ahead",
                             "al_init failed: a loader thread could not be started",
                             "zelko: the engine did not start (see the log above)"});
  EXPECT_EQ(r.output.find("terminate called"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("test: started"), std::string::npos) << r.output;
}

}  // namespace
