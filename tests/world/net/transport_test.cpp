/*
 * Tests pClientSocket from Lua scripts through the script net fixture: start_peer runs a scripted
 * test peer in a given scenario, and the Lua client C records each callback into the table K,
 * which the test reads with until and eval. The handshake, set up from SERVER_PKCS1 and a client
 * key and checked by a nonce, must finish before onAvailable fires; payloads then travel
 * enciphered with one RC4 keystream, optionally compressed. Tests that loop over scenarios tear
 * down and set up the Lua state and register the script bindings again before each new peer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "world/net/script_net_fixture.h"
#include "world/net/transport.h"

namespace zelko::test {
namespace {

class TransportTest : public script_net_fixture {
 protected:
  // client_key is spliced into the Lua source as an expression: CLIENT names a Lua global, while a
  // quoted value such as 'no key' arrives as a plain string.
  void open(const char* client_key = "CLIENT") {
    // K.early holds the result of a send made right after connectTo, before the server has sent
    // anything; the first test expects false.
    ASSERT_TRUE(run(std::string(R"(
      K.got = {}
      K.types = {}
      C = zelko.pClientSocket.new()
      C:setupRSAEnv(SERVER_PKCS1, )") + client_key + R"()
      function C:onConnected() K.connected = true end
      function C:onAvailable() K.available = true end
      function C:onVerifyFailed() K.verify_failed = true end
      function C:onError(code, msg) K.err = code; K.msg = msg end
      function C:onTraffic(t, b) K.got[#K.got + 1] = b:asStr(); K.types[#K.types + 1] = t end
      function buf(text)
        local b = zelko.pBuffer.new()
        b:write(text, #text)
        return b
      end
      assert(C:connectTo("127.0.0.1", PORT))
      K.early = C:sendBuffer(buf('too early'), 0, 0)
    )"));
  }
};

TEST_F(TransportTest, HandshakeThenFramesBothWays) {
  start_peer("client");
  open();
  EXPECT_EQ(eval("tostring(K.early)"), "false") << "a send before the server's first bytes";
  ASSERT_TRUE(until("K.available == true"));
  EXPECT_EQ(eval("tostring(K.connected)"), "true");
  EXPECT_TRUE(peer->logged("plain ok"));
  EXPECT_TRUE(peer->logged("nonce ok"));
  // Enciphered, enciphered and compressed, and plaintext answers, in lock
  // step (one keystream serves both directions).
  ASSERT_TRUE(run("K.b = buf('hello'); C:sendBuffer(K.b, 0, 1)"));
  ASSERT_TRUE(until("#K.got == 1"));
  ASSERT_TRUE(run("C:sendBuffer(buf('Zpacked'), 0, 0)"));
  ASSERT_TRUE(until("#K.got == 2"));
  ASSERT_TRUE(run("C:sendBuffer(buf('Pplain'), 0, 0)"));
  ASSERT_TRUE(until("#K.got == 3"));
  EXPECT_EQ(eval("table.concat(K.got, ',')"), "hello,Zpacked,Pplain");
  EXPECT_EQ(eval("table.concat(K.types, ',')"), "1,0,0");
  // K.b is kept so its contents can be checked after sending.
  EXPECT_EQ(eval("K.b:asStr()"), "hello") << "the caller's buffer is not enciphered in place";
  // The peer deciphered with its own RC4 for key 01 02 03 04.
  EXPECT_TRUE(peer->logged("recv 1 68656c6c6f"));
  EXPECT_EQ(eval("tostring(K.err)"), "nil");
}

TEST_F(TransportTest, ThreeHundredBytePayloadFraming) {
  start_peer("client");
  open();
  ASSERT_TRUE(until("K.available == true"));
  ASSERT_TRUE(run("C:sendBuffer(buf(string.rep('q', 300)), 0, 1)"));
  ASSERT_TRUE(until("#K.got == 1"));
  EXPECT_EQ(eval("tostring(#K.got[1])"), "300");
  std::string hex;
  // 64 bytes of the 300-byte payload of 'q', each written as two hex digits.
  for (int i = 0; i < 64; ++i) hex += "71";
  EXPECT_TRUE(peer->logged("recv 1 " + hex)) << "the peer logs the first 64 deciphered bytes";
}

TEST_F(TransportTest, KeyAndFirstFrameInOneWriteAreHandledAtOnce) {
  start_peer("client", "key_and_frame");
  open();
  ASSERT_TRUE(until("K.available == true"));
  // Nothing more comes from the server until we send: the frame that came
  // with the key must already be there.
  ASSERT_TRUE(until("#K.got == 1", 3000));
  EXPECT_EQ(eval("K.got[1]"), "hello");
}

TEST_F(TransportTest, TrickledBytesAndLockStepEchoLoseNothing) {
  for (const char* scenario : {"trickle", "normal"}) {
    start_peer("client", scenario);
    open();
    ASSERT_TRUE(until("K.available == true", 20000)) << scenario;
    // The trickle scenario delivers bytes slowly, so it runs 20 exchanges against the normal
    // scenario's 1000.
    int count = std::string(scenario) == "trickle" ? 20 : 1000;
    // The new onTraffic checks each answer is m followed by the count and sends the next message
    // only after the previous answer arrived; K.bad counts mismatches.
    ASSERT_TRUE(run("K.n = 0; K.bad = 0; K.limit = " + std::to_string(count) + R"(
      function C:onTraffic(t, b)
        if b:asStr() ~= ('m' .. K.n) then K.bad = K.bad + 1 end
        K.n = K.n + 1
        if K.n < K.limit then C:sendBuffer(buf('m' .. K.n), 0, 0) end
      end
      C:sendBuffer(buf('m0'), 0, 0)
    )"));
    ASSERT_TRUE(until("K.n == K.limit", 60000)) << scenario << " got " << eval("K.n");
    EXPECT_EQ(eval("tostring(K.bad)"), "0");
    // Reset the Lua state and re-register the bindings so the next scenario starts from a fresh
    // client.
    lua_fixture::TearDown();
    lua_fixture::SetUp();
    script::register_all(server.get());
  }
}

TEST_F(TransportTest, HostileServersEndTheSessionWithAnError) {
  const struct {
    const char* scenario;
    const char* key;
    int code;
  } cases[] = {
      {"bad_block", "CLIENT", pClientSocket::err_handshake},
      {"huge_frame", "CLIENT", pClientSocket::err_frame_too_long},
      {"close_mid_frame", "CLIENT", 5000},
      {"normal", "CLIENT_2048", pClientSocket::err_handshake},
      {"normal", "'no key'", pClientSocket::err_no_keys},
  };
  for (const auto& c : cases) {
    start_peer("client", c.scenario);
    open(c.key);
    ASSERT_TRUE(until("K.err ~= nil")) << c.scenario << " " << c.key;
    EXPECT_EQ(eval("tostring(K.err)"), std::to_string(c.code)) << c.scenario << " " << c.key;
    EXPECT_EQ(eval("tostring(C:isConnected())"), "false");
    EXPECT_EQ(eval("tostring(C:sendBuffer(buf('x'), 0, 0))"), "false");
    // Extra polls show no late callback changes K or the socket after the error.
    for (int i = 0; i < 30; ++i) socket::poll_events();
    // huge_frame and close_mid_frame fail after the handshake, so both flags were set; the other
    // cases fail during it, leaving at least one nil, and the and expression yields nil.
    EXPECT_EQ(eval("tostring(K.connected and K.available)"), std::string(c.scenario) == "huge_frame" ||
                                                                 std::string(c.scenario) == "close_mid_frame"
                                                             ? "true"
                                                             : "nil");
    lua_fixture::TearDown();
    lua_fixture::SetUp();
    script::register_all(server.get());
  }
}

TEST_F(TransportTest, WrongNonceIsReported) {
  start_peer("client", "wrong_nonce");
  open();
  // A wrong nonce fires onVerifyFailed and never reaches onAvailable.
  ASSERT_TRUE(until("K.verify_failed == true"));
  EXPECT_EQ(eval("tostring(K.available)"), "nil");
}

TEST_F(TransportTest, BadCompressedFramesAreDroppedAndTheNextIsTaken) {
  start_peer("client", "bad_zlib");
  open();
  // The corrupt compressed frame never reaches onTraffic; the first recorded payload is the one
  // sent after it.
  ASSERT_TRUE(until("#K.got == 1"));
  EXPECT_EQ(eval("K.got[1]"), "after");
}

TEST_F(TransportTest, ConnectToAgainReleasesTheOldConnection) {
  start_peer("client", "close_mid_frame");
  open();
  ASSERT_TRUE(until("K.err ~= nil"));
  // The old error and availability are cleared so the next until sees only the new session;
  // connectTo must succeed on a client whose session ended in an error.
  ASSERT_TRUE(run("K.err = nil; K.available = nil; assert(C:connectTo('127.0.0.1', PORT))"));
  ASSERT_TRUE(until("K.err ~= nil"));
  // The second session became available before its own error, so the old connection did not
  // linger.
  EXPECT_EQ(eval("tostring(K.available)"), "true");
}

TEST_F(TransportTest, ClosingOrDroppingFromEveryCallbackIsSafe) {
  for (const char* where : {"onConnected", "onAvailable", "onTraffic", "onError"}) {
    // onError needs a scenario that errors after the handshake; the others use key_and_frame,
    // which reaches onTraffic.
    start_peer("client", std::string(where) == "onError" ? "close_mid_frame" : "key_and_frame");
    open();
    // Each callback closes the client, drops the script's only reference and collects twice, so
    // the object may be collected while its callback is still running; the polls afterwards must
    // not touch it.
    ASSERT_TRUE(run(std::string("function C:") + where +
                    "(...) K.closed = true; C:close(); C = nil; collectgarbage(); collectgarbage() end"));
    ASSERT_TRUE(until("K.closed == true")) << where;
    for (int i = 0; i < 20; ++i) socket::poll_events();
    lua_fixture::TearDown();
    lua_fixture::SetUp();
    script::register_all(server.get());
  }
}

TEST_F(TransportTest, ARefusedConnectReportsTheSocketErrorAsTheFramedSocketDoes) {
  int port;
  {
    raw_listener gone;
    port = gone.port();
  }
  // Both connection classes on the same closed port: a server that is down
  // must read the same to a script, and differ from one that dropped it.
  ASSERT_TRUE(run("PORT = " + std::to_string(port) + R"(
    K = {codes = {}}
    C = zelko.pClientSocket.new()
    function C:onError(code, msg) K.codes.client = code; K.msg = msg; K.reports = (K.reports or 0) + 1 end
    S = zelko.socket.new()
    function S:onError(code, msg) K.codes.socket = code end
    K.started = C:connectTo('127.0.0.1', PORT)
    S:connect('127.0.0.1', PORT)
  )"));
  // The refused connect is reported to both classes, with the same code and with strerror text as
  // the message.
  ASSERT_TRUE(until("K.codes.client ~= nil and K.codes.socket ~= nil"));
  EXPECT_EQ(eval("tostring(K.started)"), "true");
  EXPECT_EQ(eval("tostring(K.codes.client)"), std::to_string(ECONNREFUSED));
  EXPECT_EQ(eval("tostring(K.codes.socket)"), std::to_string(ECONNREFUSED));
  EXPECT_EQ(eval("K.msg"), std::strerror(ECONNREFUSED));
  EXPECT_EQ(eval("tostring(C:isConnecting())"), "false");
  EXPECT_EQ(eval("tostring(C:isConnected())"), "false");
  // One report, and a second connectTo after close starts again.
  for (int i = 0; i < 20; ++i) socket::poll_events();
  // Further polling adds no second report for the same refused connect.
  EXPECT_EQ(eval("tostring(K.reports)"), "1");
  // close followed by connectTo starts a new attempt, which is refused and reported again.
  ASSERT_TRUE(run("K.codes.client = nil; C:close(); K.again = C:connectTo('127.0.0.1', PORT)"));
  ASSERT_TRUE(until("K.codes.client ~= nil"));
  EXPECT_EQ(eval("tostring(K.again)"), "true");
  EXPECT_EQ(eval("tostring(K.codes.client)"), std::to_string(ECONNREFUSED));
}

TEST(Rc4Test, OneKeystreamServesBothDirections) {
  const uint8_t key[4] = {1, 2, 3, 4};
  rc4_state a, b;
  rc4_setup(&a, key);
  rc4_setup(&b, key);
  // The input is all zeros, so each output byte is the keystream byte itself.
  uint8_t data[10] = {0};
  rc4_crypt(&a, data, 10);
  uint8_t part1[4] = {0}, part2[6] = {0};
  // The same 10 bytes in two calls of 4 and 6 must match one call of 10: the state carries its
  // position between calls.
  rc4_crypt(&b, part1, 4);
  rc4_crypt(&b, part2, 6);
  EXPECT_EQ(std::memcmp(data, part1, 4), 0);
  EXPECT_EQ(std::memcmp(data + 4, part2, 6), 0);
  // The keystream for key 01 02 03 04 (the test peer's own RC4 agrees).
  const uint8_t expected[8] = {0x1C, 0xEA, 0x91, 0x61, 0xEE, 0xBC, 0x6F, 0x4D};
  EXPECT_EQ(std::memcmp(data, expected, 8), 0);
}

}  // namespace
}  // namespace zelko::test
