/*
 * Tests the RPC protocol handler on the framed socket against a game-server peer, and its outgoing
 * framing on its own. Each socket test starts a peer scenario, opens a session with open(), whose
 * callbacks record results in the Lua table K, then polls until K shows the expected state. Loops
 * rebuild the Lua state between rounds. The frame test calls on_send directly, with no network.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "world/net/phandlerimp.h"
#include "world/net/rsa_key.h"
#include "world/net/script_net_fixture.h"
#include "world/net/tcp_connection.h"

namespace zelko::test {
namespace {

class RpcTest : public script_net_fixture {
 protected:
  // Compression is switched on through the environment variable global_compress, set before the
  // script builds its handler; the fixture's TearDown unsets it.
  void open(bool compress) {
    if (compress) ::setenv("global_compress", "1", 1);
    ASSERT_TRUE(run(R"(
      K.got = {}
      S = zelko.socket.new()
      H = zelko.pRpcProtocolHandler.new()
      H:setClientPriKey(CLIENT)
      H:setServerPubKey(SERVER_PKCS1)
      function H:onVerifyFailed() K.failed = (K.failed or 0) + 1 end
      function H:onRecvKey(k) K.key = k end
      function H:handleProtocolBuff(b) K.got[#K.got + 1] = b:asStr() end
      function S:onAvailable() K.available = true end
      function S:onError(code, msg) K.err = code end
      S:setProtocolHandler(H)
      S:setContentHandler(zelko.pRpcContentHandler.new())
      assert(S:connect("127.0.0.1", PORT))
      function send(text)
        local b = zelko.pBuffer.new()
        b:write(text, #text)
        return S:sendBuffer(b, 0)
      end
    )"));
  }
};

TEST_F(RpcTest, HandshakeAndEchoWithAndWithoutCompression) {
  for (bool compress : {false, true}) {
    start_peer("rpc", "normal", compress);
    open(compress);
    ASSERT_TRUE(until("K.available == true")) << compress;
    // The expected key is 0x01020304 XORed with session_key_mask(), cast to int32_t so it matches
    // the signed value that tostring prints.
    EXPECT_EQ(eval("tostring(K.key)"), std::to_string(static_cast<int32_t>(0x01020304u ^ net::session_key_mask())));
    EXPECT_TRUE(peer->logged("first ok"));
    EXPECT_TRUE(peer->logged("challenge 4 bytes"));
    ASSERT_EQ(eval("tostring(send('short'))"), "true");
    ASSERT_EQ(eval("tostring(send(string.rep('z', 201)))"), "true");
    ASSERT_TRUE(until("#K.got == 2"));
    EXPECT_EQ(eval("K.got[1]"), "short");
    EXPECT_EQ(eval("tostring(K.got[2] == string.rep('z', 201))"), "true");
    // Long messages went out compressed only when compression is on.
    EXPECT_EQ(peer->logged("recv packed 201"), compress);
    EXPECT_EQ(eval("tostring(K.err)"), "nil");
    ASSERT_TRUE(run("send('bye')"));
    // Each round waits for onError to report code 5000 after "bye", so it ends on a reported error
    // before the Lua state is rebuilt.
    ASSERT_TRUE(until("K.err == 5000"));
    // Rebuilding drops S and H and registers the bindings again, so the next round's open() makes
    // a new socket and handler.
    lua_fixture::TearDown();
    lua_fixture::SetUp();
    script::register_all(server.get());
  }
}

TEST_F(RpcTest, AWrongAnswerIsReportedAndTheNextMessageIsTakenAsTheAnswer) {
  start_peer("rpc", "wrong_answer");
  open(false);
  ASSERT_TRUE(until("K.available == true"));
  EXPECT_EQ(eval("tostring(K.failed)"), "1");
}

// A peer that sends answer after wrong answer makes the client decrypt each
// one: a few are looked at per poll, every one of them in turn, and the
// right answer after them still opens the session.
TEST_F(RpcTest, WrongAnswersAreSpreadOverPolls) {
  constexpr int wrong = 200;  // the peer's "wrong_answers" scenario
  start_peer("rpc", "wrong_answers");
  open(false);
  ASSERT_TRUE(run("K.failed = 0"));
  int most = 0;
  int seen = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each poll is followed by a 1 ms sleep. most keeps the largest rise of K.failed in a single
  // poll.
  while (eval("tostring(K.available)") != "true" && std::chrono::steady_clock::now() < deadline) {
    socket::poll_events();
    const int n = std::stoi(eval("tostring(K.failed)"));
    most = std::max(most, n - seen);
    seen = n;
    ::poll(nullptr, 0, 1);
  }
  EXPECT_TRUE(peer->logged("sent wrong answers"));
  EXPECT_EQ(eval("tostring(K.available)"), "true");
  EXPECT_EQ(seen, wrong);
  // No poll may verify more than poll_key_share answers, so the 200 wrong answers take at least
  // 200 / poll_key_share polls.
  EXPECT_LE(most, static_cast<int>(net::poll_key_share));
  EXPECT_EQ(eval("tostring(K.err)"), "nil");
}

TEST_F(RpcTest, DamagedCompressedMessagesAreDroppedAndTheSessionGoesOn) {
  for (const char* scenario : {"bad_zlib", "huge_raw", "empty"}) {
    start_peer("rpc", scenario, true);
    open(true);
    ASSERT_TRUE(until("K.available == true")) << scenario;
    ASSERT_EQ(eval("tostring(send('next'))"), "true");
    ASSERT_TRUE(until("K.got[#K.got] == 'next'")) << scenario;
    // For "empty" the script is also given an empty message, so K.got holds two entries; damaged
    // messages are dropped, which leaves only "next".
    EXPECT_EQ(eval("tostring(#K.got)"), std::string(scenario) == "empty" ? "2" : "1") << scenario;
    EXPECT_EQ(eval("tostring(K.err)"), "nil") << scenario;
    lua_fixture::TearDown();
    lua_fixture::SetUp();
    script::register_all(server.get());
  }
}

TEST(RpcFrameTest, FramesOutgoingMessagesAsConfigured) {
  pPtr<pRpcProtocolHandler> h(new pRpcProtocolHandler());
  const void* f = nullptr;
  uint32_t n = 0;
  std::string msg(200, 'a');
  ASSERT_TRUE(h->on_send(msg.data(), 200, &f, &n));
  // 204 is a 4-byte length prefix plus the 200 bytes.
  EXPECT_EQ(n, 204u) << "compression off: [N][bytes]";
  h->set_compress(true);
  ASSERT_TRUE(h->on_send(msg.data(), 200, &f, &n));
  std::string frame(static_cast<const char*>(f), n);
  // With compression on, a 200-byte message stays raw: the prefix counts 201, a zero flag byte
  // plus the 200 bytes.
  EXPECT_EQ(frame.substr(0, 5), le32(201) + std::string(1, '\0'));
  std::string zeros(201, '\0');
  ASSERT_TRUE(h->on_send(zeros.data(), 201, &f, &n));
  frame.assign(static_cast<const char*>(f), n);
  // 201 zero bytes are compressed: flag 1, then the original length, and the prefix counts
  // everything after itself.
  EXPECT_EQ(frame[4], 1);
  EXPECT_EQ(frame.substr(5, 4), le32(201));
  EXPECT_EQ(frame.substr(0, 4), le32(n - 4));
  std::string noise;
  for (int i = 0; i < 300; ++i) noise += static_cast<char>((i * 7919) ^ (i >> 3) ^ 0x5A);
  ASSERT_TRUE(h->on_send(noise.data(), 300, &f, &n));
  // A compressed frame must be shorter than the raw frame of 4 + 1 + 300 = 305 bytes; otherwise
  // the message goes raw at exactly 305.
  EXPECT_EQ(static_cast<const char*>(f)[4] == 1 ? n < 305 : n == 305, true);
}

}  // namespace
}  // namespace zelko::test
