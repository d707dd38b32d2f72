// The way out: the zelko program ends (its refreshes run out, the game is
// closed, the start script fails, a signal arrives) while a script still
// holds live objects of every kind in globals, upvalues, a suspended
// coroutine and cycles: connections mid-handshake to a silent loopback
// peer, transfers from a loopback HTTP server that keeps sending, timers,
// sounds, physics, a mounted resource database. Every ending must finish
// promptly with its usual status, run the shutdown in order, and (in the
// sanitizer build) free everything without touching freed memory; objects
// that a finalizer makes while the script state closes included.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/app_bundle.h"
#include "support/child_run.h"
#include "support/http_peer.h"
#include "support/temp_dir.h"
#include "support/wav.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::child_run;
using zelko::test::expect_in_order;
using zelko::test::http_peer;
using zelko::test::test_bundle;

// A loopback TCP port that takes connections into its backlog and never
// answers: the engine's connections stay mid-handshake.
class silent_peer {
 public:
  silent_peer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~silent_peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Every kind of object a script holds, each kept a different way. HP is the
// HTTP peer's port, TP the silent peer's.
const char* k_objects = R"(
Z = zelko
W = zelko.world
app = get_app()
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
ui = world:getUIRoot()
local io_server = app:getIOServer()
io_server:mount('pdb', 'bundle:home/script64.pdb')
SRC = io_server:open('pdb:xv/start.lua')
BUF = Z.pBuffer.new(); BUF:write('abc', 3)
VAL = Z.pValue.new()

-- Nodes and widgets: in the tree, in a cycle through their tables, in an
-- upvalue only and in a suspended coroutine.
local node, text = W.pObject(), W.pText()
text:setText('held'); ui:addChild(node); node:addChild(text)
node.other = text; text.other = node
local edit = Z.gui.pEdit(); ui:addChild(edit); edit:setFocus(true)
NODES = {node, text, edit, Z.gui.pButton(), W.pSprite()}
local detached = W.pObject()
local L = class(W.pEventListener)
function L:onEvent(e) return false end
LISTENER = L.new(); node:addListener(Z.ec_mouse_left_down, LISTENER)
CO = coroutine.create(function()
  local held, timer = W.pText(), Z.nt_timer.new()
  timer:activate(5)
  coroutine.yield()
  kxlog(tostring(held) .. tostring(timer))
end)
coroutine.resume(CO)

-- Timers pending far ahead, two of them in a cycle.
local T = class(Z.s_timer)
function T:on_tick() end
T1 = T.new(); T1:activate(1000000)
T2 = Z.nt_timer.new(); T2:activate(1000000)
T1.peer = T2; T2.peer = T1

-- Connections mid-handshake: kxg and RPC sockets, a client connection, a
-- listening socket and the world's game socket.
S1 = Z.socket.new()
S1:setProtocolHandler(Z.kxg_protocol_handler.new()); S1:setContentHandler(Z.kxg_content_handler.new())
S1:connect('127.0.0.1', TP)
S2 = Z.socket.new()
S2:setProtocolHandler(Z.pRpcProtocolHandler.new()); S2:setContentHandler(Z.pRpcContentHandler.new())
S2:connect('127.0.0.1', TP)
S1.peer = S2; S2.peer = S1
CLIENT = Z.pClientSocket.new(); CLIENT:connectTo('127.0.0.1', TP)
LISTENING = Z.socket.new(); LISTENING:listen('127.0.0.1', 0)
world:getGameSocket():connect('127.0.0.1', TP)

-- Transfers the server keeps sending for minutes: the downloader's and the
-- update agent's.
DL = Z.io.pHttpDownloader.new()
function DL:onFinish(t) kxlog('test: download finished with ' .. #t .. ' bytes') end
DL:downloadUrl('http://127.0.0.1:' .. HP .. '/slow')
AGENT = Z.pUpdateAgent.instance()
AGENT:checkUpdate()

-- Sounds playing, physics with a joint.
MUSIC = Z.playMusic('config:tone.wav', true)
SOUND = Z.playSound('config:tone.wav', true)
local P = zelko.physics
PW = P.phy_world()
local box = P.phy_polygon_shape()
b2PolygonShape_SetAsBox2(box:val(), 0.5, 0.5)
local function body(kind, y)
  local d = P.phy_body_def(); d:val():type(kind); b2BodyDef_position(d:val()):Set(0, y)
  local b = PW:val():CreateBody(d:val()); b2Body_CreateFixture2(b, box:val(), 1); return b
end
local jd = P.phy_distance_joint_def()
jd:val():bodyA(body(b2_staticBody, 5)); jd:val():bodyB(body(b2_dynamicBody, 0))
JOINT = PW:val():CreateJoint(jd:val())

local refreshes = 0
function app:netUpdate()
  local keep = detached
  refreshes = refreshes + 1
  if refreshes == 2 then kxlog('test: running') end
  if ON_REFRESH then ON_REFRESH(refreshes) end
end
kxlog('test: built')
)";

struct ending {
  const char* name;
  std::string script;                    // appended to the objects
  std::string drive;                     // how the refreshes run
  std::vector<int> signals;              // sent once "test: running" shows
  int status;                            // the exit status expected
  std::vector<std::string> lines;        // expected in this order
  bool transfers_started = true;         // the start script got to its end
};

void PrintTo(const ending& e, std::ostream* os) { *os << e.name; }

class teardown_run : public testing::TestWithParam<ending> {};

TEST_P(teardown_run, ends_promptly_and_cleanly_with_everything_still_held) {
  const ending& e = GetParam();
  http_peer http;
  // A megabyte sent 64 bytes every 50 ms: the transfer would run for
  // minutes, faster than the engine's low-speed limit cuts it off.
  const std::string big(1 << 20, 'x');
  http.put("/slow", big);
  http.put("/static/etc/version.ini", big);
  http.set("/slow", R"({"chunked": 64, "trickle_ms": 50})");
  http.set("/static/etc/version.ini", R"({"chunked": 64, "trickle_ms": 50})");
  silent_peer silent;
  ASSERT_NE(silent.port(), 0);

  std::string script = "HP, TP = " + std::to_string(http.port()) + ", " + std::to_string(silent.port()) + "\n" +
                       k_objects + e.script;
  test_bundle b(script, ", \"urlroot\": \"" + http.url("/static") + "\"");
  b.write("config/tone.wav", zelko::test::make_wav(2.0));
  zelko::test::temp_dir d;
  std::vector<std::string> args = {binary_dir() + "/programs/zelko", "--headless", "--bundle", b.bundle(),
                                   "--documents", b.documents(), "--size", "320x200"};
  for (size_t at = 0, next; at < e.drive.size(); at = next + 1) {
    next = e.drive.find(' ', at);
    if (next == std::string::npos) next = e.drive.size();
    args.push_back(e.drive.substr(at, next - at));
  }
  // Whether both transfers' requests are in the peer's log, waiting for
  // them at most the limit: the peer logs a request from a thread of its
  // own, a moment after the engine sent it.
  auto both_requested = [&](std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (!http.requests("/slow").empty() && !http.requests("/static/etc/version.ini").empty()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  child_run run(args, {"SDL_AUDIODRIVER=dummy"}, d.file("out.txt"));
  if (!e.signals.empty()) {
    ASSERT_TRUE(run.wait_for("test: running", std::chrono::seconds(30))) << run.output();
    // The signals come while both transfers are under way.
    ASSERT_TRUE(both_requested(std::chrono::seconds(30))) << run.output();
    for (int sig : e.signals) run.signal(sig);
  }
  // A transfer that held the end of the run would keep it going for
  // minutes; a prompt end takes a few seconds even in the sanitizer build.
  int status = run.wait_exit(std::chrono::seconds(25));
  ASSERT_NE(status, -1) << "still running 25 s on\n" << run.output();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.output();
  EXPECT_EQ(WEXITSTATUS(status), e.status) << run.output();
  std::vector<std::string> lines = {"test: built"};
  lines.insert(lines.end(), e.lines.begin(), e.lines.end());
  expect_in_order(run.output(), lines);
  // Both transfers were under way when the run ended.
  if (!e.transfers_started) return;
  EXPECT_TRUE(both_requested(std::chrono::seconds(5))) << run.output();
}

// A finalizer that runs while the script state closes makes new objects of
// several kinds; the sanitizer build sees any of them freed twice or used
// after the script server went.
const char* k_finalizer = R"(
FINAL = newproxy(true)
getmetatable(FINAL).__gc = function()
  kxlog('test: finalizer runs')
  local n = W.pObject()
  pcall(function() ui:addChild(n) end)
  local t = Z.s_timer.new(); t:activate(1)
  local s = Z.socket.new(); s:connect('127.0.0.1', TP)
  local d = Z.io.pHttpDownloader.new(); d:downloadUrl('http://127.0.0.1:' .. HP .. '/slow')
  MADE = {n, t, s, d, Z.playSound('config:tone.wav', false), W.pWorld()}
  kxlog('test: finalizer made its objects')
end
)";

std::vector<ending> endings() {
  const std::vector<std::string> stop = {"al_exit, wait remain task", "al_exit, process remain task"};
  auto with = [&](std::vector<std::string> first) {
    first.insert(first.end(), stop.begin(), stop.end());
    return first;
  };
  return {
      {"refreshes_run_out", "", "--fast --frames 20", {}, 0, with({"test: running"})},
      {"close_from_a_timer_twice",
       "local C = class(Z.s_timer)\nfunction C:on_tick() Z.sys.closeGame(); Z.sys.closeGame(); self:deactivate() end\n"
       "CLOSER = C.new(); CLOSER:activate(3)\n",
       "--fast --frames 1000", {}, 0, with({"] the game closes"})},
      {"close_from_on_error",
       "function app:on_error(t) Z.sys.restartGame() end\n"
       "ON_REFRESH = function(n) if n == 4 then error('test: failing hook') end end\n",
       "--fast --frames 1000", {}, 0, with({"test: failing hook", "] the game closes"})},
      {"close_from_the_exit_hook", "function app:onExit() kxlog('test: exit hook') Z.sys.closeGame() end\n",
       "--fast --frames 20", {}, 0, with({"test: exit hook"})},
      {"start_script_error", "error('test: start fails')\n", "--fast --frames 20", {}, 1,
       with({"test: start fails"}), false},
      {"sigterm", "", "--frames 100000000", {SIGTERM}, 0, with({"the run ends"})},
      {"sigint_twice", "", "--frames 100000000", {SIGINT, SIGINT}, 0, with({"the run ends"})},
      {"finalizer_makes_objects", k_finalizer, "--fast --frames 20", {}, 0,
       {"al_exit, process remain task", "test: finalizer runs", "test: finalizer made its objects"}},
  };
}

INSTANTIATE_TEST_SUITE_P(endings, teardown_run, testing::ValuesIn(endings()),
                         [](const testing::TestParamInfo<ending>& i) { return std::string(i.param.name); });

}  // namespace
