// A connection does a bounded share of work in one poll of the event base,
// whatever its peer sends: a burst of messages is handed to the script over
// several polls, every one of them, in order; a flood that never stops still
// lets every poll end. Within its share a connection takes what its socket
// holds in one poll, and what a script sends goes out at once: a large
// message arrives within a few polls, a message sent from a callback is on
// the wire when the poll returns, and a listener takes the connections
// waiting for it in one poll.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

// Waits, without polling the event base, until the peer has logged line
// (bounded).
bool peer_logs(const game_peer& peer, const std::string& line, int timeout_ms = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!peer.logged(line)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::poll(nullptr, 0, 1);
  }
  return true;
}

// Each script connects, sets K.ready once messages can flow, gives big()
// to send a 1 MiB message and sets K.got when the server's echo of it is
// back whole. The bytes run through every value, so that the kxg server's
// code stream of the echo is longer than the message (and than a poll's
// share of reading).
const char* const big_message = R"(
  local t = {}
  for i = 0, 255 do t[#t + 1] = string.char(i) end
  BIG = table.concat(t):rep(4096)
  function buf(text)
    local b = zelko.pBuffer.new()
    b:write(text, #text)
    return b
  end
)";

TEST_F(PollShareTest, AMessageOfOneMebibyteArrivesWithinAFewPolls) {
  const struct {
    const char* protocol;
    const char* script;
  } cases[] = {
      {"kxg", R"(
        S = zelko.socket.new()
        H = zelko.kxg_protocol_handler.new()
        C = zelko.kxg_content_handler.new()
        H:set_client_prikey(CLIENT)
        H:set_server_pubkey(SERVER_SPKI)
        function H:on_recv_key(k) K.ready = true end
        function C:on_packet(p) if p:get_pid() == 5 and p:read_int32() == 7 then K.got = true end end
        function S:onError(code, msg) K.err = code end
        S:setProtocolHandler(H)
        S:setContentHandler(C)
        assert(S:connect("127.0.0.1", PORT))
        function big()
          local p = H:create_packet()
          p:set_pid(5); p:write_int32(7); p:write_buffer(BIG, #BIG)
          return H:send_packet(p)
        end
      )"},
      {"rpc", R"(
        S = zelko.socket.new()
        H = zelko.pRpcProtocolHandler.new()
        H:setClientPriKey(CLIENT)
        H:setServerPubKey(SERVER_PKCS1)
        function H:handleProtocolBuff(b) if b:asBufferString() == BIG then K.got = true end end
        function S:onAvailable() K.ready = true end
        function S:onError(code, msg) K.err = code end
        S:setProtocolHandler(H)
        S:setContentHandler(zelko.pRpcContentHandler.new())
        assert(S:connect("127.0.0.1", PORT))
        function big() return S:sendBuffer(buf(BIG), 0) end
      )"},
      {"client", R"(
        C = zelko.pClientSocket.new()
        C:setupRSAEnv(SERVER_PKCS1, CLIENT)
        function C:onAvailable() K.ready = true end
        function C:onError(code, msg) K.err = code end
        function C:onTraffic(t, b) if b:asBufferString() == BIG then K.got = true end end
        assert(C:connectTo("127.0.0.1", PORT))
        function big() return C:sendBuffer(buf(BIG), 0, 0) end
      )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    start_peer(c.protocol);
    ASSERT_TRUE(run(std::string(big_message) + c.script));
    ASSERT_TRUE(until("K.ready == true"));
    ASSERT_EQ(eval("tostring(big())"), "true");
    // The polls that wait for the server to take the message and echo it
    // are not counted: the server (a script of its own) takes its time.
    ASSERT_TRUE(poll_until([&] { return peer->logged("echoed ", true); }, 30000));
    int polls = 0;
    poll_until([&] {
      if (eval("tostring(K.got)") == "true" || polls >= 100) return true;
      ++polls;
      return false;
    });
    EXPECT_EQ(eval("tostring(K.got)"), "true");
    EXPECT_LE(polls, 4) << "polls to take in the echo once the server had sent it";
    EXPECT_EQ(eval("tostring(K.err)"), "nil");
    ASSERT_TRUE(run("S = nil; C = nil; H = nil; collectgarbage(); collectgarbage()"));
  }
}

// A message a script sends from a callback during a poll is written to the
// socket before the poll returns, and one sent between polls (as from
// netUpdate) at once: the server has it with no further poll.
TEST_F(PollShareTest, AMessageSentDuringAPollIsOnTheWireWhenThePollReturns) {
  const struct {
    const char* what;
    const char* protocol;
    // Sends from a callback and sets K.sent, or sets K.ready for the test
    // to send between polls.
    const char* script;
    const char* received;  // the server's line for the message
  } cases[] = {
      {"kxg, from on_recv_key", "kxg", R"(
        S = zelko.socket.new()
        H = zelko.kxg_protocol_handler.new()
        H:set_client_prikey(CLIENT)
        H:set_server_pubkey(SERVER_SPKI)
        function H:on_recv_key(k)
          local p = H:create_packet()
          p:set_pid(5); p:write_int32(7)
          K.sent = H:send_packet(p)
        end
        S:setProtocolHandler(H)
        S:setContentHandler(zelko.kxg_content_handler.new())
        assert(S:connect("127.0.0.1", PORT))
      )", "recv 0500000007000000"},
      {"RPC, from onAvailable", "rpc", R"(
        S = zelko.socket.new()
        H = zelko.pRpcProtocolHandler.new()
        H:setClientPriKey(CLIENT)
        H:setServerPubKey(SERVER_PKCS1)
        function S:onAvailable() K.sent = S:sendBuffer(buf('hello'), 0) end
        S:setProtocolHandler(H)
        assert(S:connect("127.0.0.1", PORT))
      )", "recv 68656c6c6f"},
      {"client connection, from onAvailable", "client", R"(
        C = zelko.pClientSocket.new()
        C:setupRSAEnv(SERVER_PKCS1, CLIENT)
        function C:onAvailable() K.sent = C:sendBuffer(buf('hello'), 0, 1) end
        assert(C:connectTo("127.0.0.1", PORT))
      )", "recv 1 68656c6c6f"},
      {"RPC, between polls", "rpc", R"(
        S = zelko.socket.new()
        H = zelko.pRpcProtocolHandler.new()
        H:setClientPriKey(CLIENT)
        H:setServerPubKey(SERVER_PKCS1)
        function S:onAvailable() K.ready = true end
        S:setProtocolHandler(H)
        assert(S:connect("127.0.0.1", PORT))
      )", "recv 6c61746572"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_peer(c.protocol);
    ASSERT_TRUE(run(std::string(big_message) + c.script));
    // No poll after the one whose callback sent.
    ASSERT_TRUE(until("K.sent == true or K.ready == true"));
    if (eval("tostring(K.ready)") == "true") {
      ASSERT_EQ(eval("tostring(S:sendBuffer(buf('later'), 0))"), "true");
    }
    EXPECT_TRUE(peer_logs(*peer, c.received)) << "the message waits for a later poll";
    ASSERT_TRUE(run("S = nil; C = nil; H = nil; collectgarbage(); collectgarbage()"));
  }
}

// Connections waiting for a listener of the script's own when a poll starts
// are all accepted in that poll.
TEST_F(PollShareTest, AListenerAcceptsTheWaitingConnectionsInOnePoll) {
  ASSERT_TRUE(run(R"(
    K = {n = 0}
    L = zelko.socket.new()
    assert(L:listen('127.0.0.1', 0))
    function L:on_accept(s) K.n = K.n + 1 end
  )"));
  const int port = std::stoi(eval("L:get_port()"));
  constexpr int waiting = 40;
  std::vector<int> clients;
  for (int i = 0; i < waiting; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // A blocking connect returns once the connection waits in the queue.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  socket::poll_events();
  EXPECT_EQ(count(), waiting);
  for (int fd : clients) ::close(fd);
}

}  // namespace
}  // namespace zelko::test
