// A connection does a bounded share of work in one poll of the event base,
// whatever its peer sends: a burst of messages is handed to the script over
// several polls, every one of them, in order; a flood that never stops still
// lets every poll end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "world/net/script_net_fixture.h"
#include "world/net/tcp_connection.h"

namespace zelko::test {
namespace {

constexpr int burst = 20000;  // as the peer's "burst" scenarios send

// Each script counts the numbered messages [u32 i] it is given and notes the
// first one out of order.
const char* const counting = R"(
  K.n = 0
  function u32(s, at)
    local a, b, c, d = s:byte(at, at + 3)
    return a + b * 256 + c * 65536 + d * 16777216
  end
  function take(i)
    if i ~= K.n and not K.bad then K.bad = 'got ' .. i .. ' for ' .. K.n end
    K.n = K.n + 1
  end
)";

const char* const kxg_script = R"(
  S = zelko.socket.new()
  H = zelko.kxg_protocol_handler.new()
  C = zelko.kxg_content_handler.new()
  H:set_client_prikey(CLIENT)
  H:set_server_pubkey(SERVER_SPKI)
  function H:on_recv_key(k) K.ready = true end
  function C:on_packet(p)
    if p:get_pid() == 7 then take(p:read_int32()) else K.echo = true end
  end
  function S:onError(code, msg) K.err = code end
  S:setProtocolHandler(H)
  S:setContentHandler(C)
  assert(S:connect("127.0.0.1", PORT))
  function start()
    local p = H:create_packet()
    p:set_pid(1000); p:write_int32(1)
    return H:send_packet(p)
  end
)";

const char* const rpc_script = R"(
  S = zelko.socket.new()
  H = zelko.pRpcProtocolHandler.new()
  H:setClientPriKey(CLIENT)
  H:setServerPubKey(SERVER_PKCS1)
  function H:handleProtocolBuff(b)
    local s = b:asBufferString()
    if #s == 4 then take(u32(s, 1)) else K.empty = (K.empty or 0) + 1 end
  end
  function S:onAvailable() K.ready = true end
  function S:onError(code, msg) K.err = code end
  S:setProtocolHandler(H)
  S:setContentHandler(zelko.pRpcContentHandler.new())
  assert(S:connect("127.0.0.1", PORT))
  function start() return true end
)";

const char* const client_script = R"(
  C = zelko.pClientSocket.new()
  C:setupRSAEnv(SERVER_PKCS1, CLIENT)
  function C:onAvailable() K.ready = true end
  function C:onError(code, msg) K.err = code end
  function C:onTraffic(t, b) take(u32(b:asBufferString(), 1)) end
  assert(C:connectTo("127.0.0.1", PORT))
  function start() return true end
)";

class PollShareTest : public script_net_fixture {
 protected:
  int count() { return std::stoi(eval("tostring(K.n)")); }
};

TEST_F(PollShareTest, ABurstIsHandedOverSeveralPollsWholeAndInOrder) {
  const struct {
    const char* protocol;
    const char* script;
  } cases[] = {{"kxg", kxg_script}, {"rpc", rpc_script}, {"client", client_script}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    start_peer(c.protocol, "burst");
    ASSERT_TRUE(run(std::string(counting) + c.script));
    ASSERT_TRUE(until("K.ready == true"));
    ASSERT_EQ(eval("tostring(start())"), "true");
    // Every poll from here on is counted, the ones that wait until the whole
    // burst is on its way (so that a poll could take it all at once) too.
    // Polls waiting for the handshake may already have been handed part of
    // it.
    const int early = count();
    int polls = 0;
    int most = 0;
    auto poll_once = [&] {
      int before = count();
      socket::poll_events();
      ++polls;
      most = std::max(most, count() - before);
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!peer->logged("burst sent") && std::chrono::steady_clock::now() < deadline) {
      poll_once();
      ::poll(nullptr, 0, 1);
    }
    ASSERT_TRUE(peer->logged("burst sent"));
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count() < burst && std::chrono::steady_clock::now() < deadline) poll_once();
    EXPECT_EQ(count(), burst);
    EXPECT_EQ(eval("tostring(K.bad)"), "nil");
    EXPECT_EQ(eval("tostring(K.err)"), "nil");
    EXPECT_LE(most, static_cast<int>(net::poll_frame_share)) << "messages handed over in one poll";
    EXPECT_GE(polls, (burst - early) / static_cast<int>(net::poll_frame_share));
    ASSERT_TRUE(run("S = nil; C = nil; H = nil; collectgarbage(); collectgarbage()"));
  }
}

// After the handshake an RPC server sends nothing but zero bytes: to this
// protocol a stream of empty messages, each of which the script is given.
// However long it lasts, every poll ends after its share.
TEST_F(PollShareTest, AnEndlessFloodOfEmptyMessagesLetsEveryPollEnd) {
  start_peer("rpc", "zero_flood_after");
  ASSERT_TRUE(run(std::string(counting) + rpc_script));
  ASSERT_TRUE(until("K.ready == true"));
  ASSERT_TRUE(poll_until([&] { return peer->logged("flooding zeros"); }));
  // The peer says so before its first bytes have reached us.
  ASSERT_TRUE(until("(K.empty or 0) > 0"));
  auto longest = std::chrono::steady_clock::duration::zero();
  int most = 0;
  for (int i = 0; i < 50; ++i) {
    int before = std::stoi(eval("tostring(K.empty or 0)"));
    auto t0 = std::chrono::steady_clock::now();
    socket::poll_events();
    longest = std::max(longest, std::chrono::steady_clock::now() - t0);
    most = std::max(most, std::stoi(eval("tostring(K.empty or 0)")) - before);
  }
  EXPECT_GT(std::stoi(eval("tostring(K.empty or 0)")), 0);
  EXPECT_LE(most, static_cast<int>(net::poll_frame_share));
  EXPECT_LT(longest, std::chrono::seconds(2));
  EXPECT_EQ(eval("tostring(K.err)"), "nil");
}

}  // namespace
}  // namespace zelko::test
