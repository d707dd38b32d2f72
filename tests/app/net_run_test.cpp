// The network from a start script: the application's network step opens a
// kxg socket, an RPC socket and a client connection against loopback
// game-server peers and exchanges messages through each; a server that
// floods its connection without end neither stops the refreshes nor keeps
// SIGTERM from ending the run, and neither do scripts that reconnect from
// the error callback without end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/child_run.h"
#include "support/game_peer.h"

namespace {

using zelko::test::child_run;
using zelko::test::expect_in_order;
using zelko::test::game_peer;
using zelko::test::run_result;
using zelko::test::test_bundle;

std::string lua_text(const std::string& s) { return "[[" + s + "]]"; }

using zelko::test::paced_program;

TEST(zelko_run, the_network_step_drives_all_three_connections) {
  game_peer kxg("kxg"), rpc("rpc"), client("client");
  std::string script = "KXG_PORT = " + std::to_string(kxg.port()) + "\nRPC_PORT = " + std::to_string(rpc.port()) +
                       "\nCLIENT_PORT = " + std::to_string(client.port()) +
                       "\nKXG_SERVER = " + lua_text(kxg.key("server_pub_spki.pem")) +
                       "\nKXG_CLIENT = " + lua_text(kxg.key("client_priv.pem")) +
                       "\nRPC_SERVER = " + lua_text(rpc.key("server_pub_pkcs1.pem")) +
                       "\nRPC_CLIENT = " + lua_text(rpc.key("client_priv.pem")) +
                       "\nCL_SERVER = " + lua_text(client.key("server_pub_pkcs1.pem")) +
                       "\nCL_CLIENT = " + lua_text(client.key("client_priv.pem")) + R"(
-- A global: the app's callbacks live in its wrapper, which goes with the
-- script's last reference to it.
app = get_app()
-- The world's tick polls the network: the connections run inside a world
-- shown in the main window.
world = zelko.world.pWorld()
win = zelko.world.widget()
win:create(0, 0, nil)
win:setContext(world)
kxlog('test: game socket ' .. tostring(world:getGameSocket() ~= nil))
keep = {}
local function buf(text)
  local b = zelko.pBuffer.new()
  b:write(text, #text)
  return b
end

local function open_kxg()
  local s, h, c = zelko.socket.new(), zelko.kxg_protocol_handler.new(), zelko.kxg_content_handler.new()
  h:set_client_prikey(KXG_CLIENT)
  h:set_server_pubkey(KXG_SERVER)
  function h:on_recv_key(k)
    kxlog('test: kxg key')
    local p = h:create_packet()
    p:set_pid(5); p:write_int32(7); p:write_string('from kxg')
    h:send_packet(p)
  end
  function c:on_packet(p)
    kxlog('test: kxg packet ' .. p:get_pid() .. ' ' .. p:read_int32() .. ' ' .. p:read_string())
  end
  s:setProtocolHandler(h)
  s:setContentHandler(c)
  kxlog('test: kxg connect ' .. tostring(s:connect('127.0.0.1', KXG_PORT)))
  keep[#keep + 1] = {s, h, c}
end

local function open_rpc()
  local s, h = zelko.socket.new(), zelko.pRpcProtocolHandler.new()
  h:setClientPriKey(RPC_CLIENT)
  h:setServerPubKey(RPC_SERVER)
  function s:onAvailable() kxlog('test: rpc available'); s:sendBuffer(buf('from rpc'), 0) end
  function h:handleProtocolBuff(b) kxlog('test: rpc message ' .. b:asStr()) end
  s:setProtocolHandler(h)
  kxlog('test: rpc connect ' .. tostring(s:connect('127.0.0.1', RPC_PORT)))
  keep[#keep + 1] = {s, h}
end

local function open_client()
  local c = zelko.pClientSocket.new()
  c:setupRSAEnv(CL_SERVER, CL_CLIENT)
  function c:onAvailable() kxlog('test: client available'); c:sendBuffer(buf('from client'), 0, 1) end
  function c:onTraffic(t, b) kxlog('test: client message ' .. t .. ' ' .. b:asStr()) end
  kxlog('test: client connect ' .. tostring(c:connectTo('127.0.0.1', CLIENT_PORT)))
  keep[#keep + 1] = c
end

local opened = false
function app:netUpdate(e)
  if not opened then
    opened = true
    open_kxg(); open_rpc(); open_client()
  end
end
)";
  test_bundle b(script);
  run_result r = b.run("", "", "--frames 240");
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* line : {"test: game socket true", "test: kxg connect true", "test: kxg key", "test: kxg packet 5 7 from kxg",
                           "test: rpc connect true", "test: rpc available", "test: rpc message from rpc",
                           "test: client connect true", "test: client available",
                           "test: client message 1 from client"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n--- output:\n" << r.output;
  EXPECT_TRUE(kxg.logged("signature ok"));
  EXPECT_TRUE(kxg.logged("recv 0500000007000000080000006672" "6f6d206b7867"));
  EXPECT_TRUE(rpc.logged("first ok"));
  EXPECT_TRUE(rpc.logged("recv 66726f6d20727063"));
  EXPECT_TRUE(client.logged("plain ok"));
  EXPECT_TRUE(client.logged("recv 1 66726f6d20636c69656e74"));
  EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

// After the handshake the server sends only zero bytes, which to the RPC
// protocol are empty messages that the script is given one by one, without
// end: the run keeps refreshing and ends on SIGTERM.
TEST(zelko_run, sigterm_ends_a_run_whose_server_floods_it) {
  game_peer rpc("rpc", "zero_flood_after");
  std::string script = "RPC_PORT = " + std::to_string(rpc.port()) +
                       "\nRPC_SERVER = " + lua_text(rpc.key("server_pub_pkcs1.pem")) +
                       "\nRPC_CLIENT = " + lua_text(rpc.key("client_priv.pem")) + R"(
-- Held for the whole run: the flood's garbage would collect a local wrapper,
-- and with it the hooks below.
app = get_app()
world = zelko.world.pWorld()
win = zelko.world.widget()
win:create(0, 0, nil)
win:setContext(world)
S = zelko.socket.new()
H = zelko.pRpcProtocolHandler.new()
H:setClientPriKey(RPC_CLIENT)
H:setServerPubKey(RPC_SERVER)
N = 0
function H:handleProtocolBuff(b)
  N = N + 1
  if N == 5000 then kxlog('test: flooded') end
end
S:setProtocolHandler(H)
S:setContentHandler(zelko.pRpcContentHandler.new())
kxlog('test: rpc connect ' .. tostring(S:connect('127.0.0.1', RPC_PORT)))
local refreshes, flooded = 0, 0
function app:netUpdate(e)
  refreshes = refreshes + 1
  if N >= 5000 then
    flooded = flooded + 1
    if flooded == 1 then kxlog('test: refreshing while flooded') end
    -- Two seconds of paced logic steps under the flood.
    if flooded == 60 then kxlog('test: 60 steps while flooded') end
  end
end
function app:onExit() kxlog('test: exit after ' .. refreshes .. ' refreshes') end
)";
  test_bundle b(script);
  // Paced refreshes for longer than the test waits; SIGTERM once the steps
  // have gone on under the flood (however long the start took), and the
  // run must end within 20 s of it.
  child_run run(paced_program(b), {}, b.documents() + "-out.txt");
  ASSERT_TRUE(run.wait_for("test: 60 steps while flooded", std::chrono::seconds(60))) << run.output();
  run.signal(SIGTERM);
  const int status = run.wait_exit(std::chrono::seconds(20));
  const std::string out = run.output();
  ASSERT_NE(status, -1) << "still running 20 s after SIGTERM\n" << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
  expect_in_order(out, {"test: rpc connect true", "test: flooded", "test: refreshing while flooded",
                        "test: 60 steps while flooded", "test: exit after"});
  EXPECT_TRUE(rpc.logged("flooding zeros"));
  EXPECT_FALSE(rpc.logged("flood over")) << "the flood ended before the run";
}

// Scripts that reconnect from "onError" while the server is down, a
// listener of the game's own that closes every connection it takes while
// its client reconnects, and an accepted socket connected back to its own
// listener: each keeps starting network work from inside the network's
// callbacks, for the whole run. The refreshes keep their pace (a timer of
// logic steps goes off every 30 steps, half a second) and SIGTERM ends the
// run once the timer has gone off ten times.
TEST(zelko_run, reconnecting_from_the_error_callback_keeps_the_game_running) {
  std::string script = R"(
app = get_app()
world = zelko.world.pWorld()
win = zelko.world.widget()
win:create(0, 0, nil)
win:setContext(world)
errors, accepts = 0, 0
-- The server is down: nothing listens on port 1.
down = zelko.socket.new()
down:setProtocolHandler(zelko.kxg_protocol_handler.new())
down:setContentHandler(zelko.kxg_content_handler.new())
function down:onError(code, msg)
  errors = errors + 1
  self:connect('127.0.0.1', 1)
end
down:connect('127.0.0.1', 1)
-- A listener that closes whatever it accepts; its client reconnects.
closer = zelko.socket.new()
assert(closer:listen('127.0.0.1', 0))
function closer:on_accept(s) s:close() end
dropped = zelko.socket.new()
function dropped:onError(code, msg)
  errors = errors + 1
  self:connect('127.0.0.1', closer:get_port())
end
dropped:connect('127.0.0.1', closer:get_port())
-- A listener whose accepted sockets connect back to it, each closed at the
-- next accept so that descriptors do not run out.
echo = zelko.socket.new()
assert(echo:listen('127.0.0.1', 0))
function echo:on_accept(s)
  accepts = accepts + 1
  if last then last:close() end
  last = s
  s:connect('127.0.0.1', echo:get_port())
end
starter = zelko.socket.new()
starter:connect('127.0.0.1', echo:get_port())
local ticks = 0
local Tick = class(zelko.s_timer)
function Tick:on_tick()
  ticks = ticks + 1
  kxlog('test: 30 steps, errors ' .. tostring(errors > 0) .. ', accepts ' .. tostring(accepts > 0))
  if ticks == 10 then kxlog('test: ticked 10 times') end
  self:activate(30)
end
tick = Tick.new()
tick:activate(30)
function app:onExit() kxlog('test: exit') end
)";
  test_bundle b(script);
  // Paced refreshes for longer than the test waits; SIGTERM after ten ticks
  // (five seconds of steps, however long the start took), and the run must
  // end within 20 s of it. A poll that never ends lets no logic step run: no
  // timer line at all.
  child_run run(paced_program(b), {}, b.documents() + "-out.txt");
  ASSERT_TRUE(run.wait_for("test: ticked 10 times", std::chrono::seconds(60))) << run.output().substr(0, 4000);
  run.signal(SIGTERM);
  const int status = run.wait_exit(std::chrono::seconds(20));
  const std::string out = run.output();
  ASSERT_NE(status, -1) << "still running 20 s after SIGTERM\n" << out.substr(0, 4000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out.substr(0, 4000);
  expect_in_order(out, {"test: 30 steps, errors true, accepts true", "test: ticked 10 times", "test: exit"});
  EXPECT_EQ(out.find("script error"), std::string::npos) << out.substr(0, 4000);
}

}  // namespace
