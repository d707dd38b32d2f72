// A script that closes its socket from inside a message callback, gives the
// socket the same protocol and content handlers again (closing let go of
// them) and connects again: the handlers take the new connection from its
// first handshake step, as new handlers would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "world/net/script_net_fixture.h"

namespace zelko::test {
namespace {

// Adds two things to the script fixture: counting the peer's log lines, and resetting script state
// between the cases of one test.
class HandlerReuseTest : public script_net_fixture {
 protected:
  // Counts exact matches only, so a line the peer logs once per connection gives 2 after two
  // connections.
  long peer_lines(const std::string& text) const {
    auto lines = peer->log();
    return std::count(lines.begin(), lines.end(), text);
  }
  // Gives each loop case a new Lua state by tearing down and setting up the base fixture. The
  // bindings are then registered again on server, which must come after SetUp has made the new
  // state.
  void fresh_state() {
    lua_fixture::TearDown();
    lua_fixture::SetUp();
    script::register_all(server.get());
  }
};

// How the script starts the second connection, inside the first one's
// callback: the handlers set again before or after the connect.
const struct {
  const char* what;
  // Lua spliced into the first message callback; it reconnects to the same PORT as the first
  // connect.
  const char* reopen;
} kReopen[] = {
    {"handlers set again, then connect", "S:close(); attach(); assert(S:connect('127.0.0.1', PORT))"},
    {"connect, then handlers set again", "S:close(); assert(S:connect('127.0.0.1', PORT)); attach()"},
};

// The reopen runs only on the first packet. The second packet can only come from a complete second
// handshake, since on_recv_key sends the packet that the peer answers.
TEST_F(HandlerReuseTest, AKxgHandlerSetAgainAfterCloseShakesHandsAnew) {
  for (const auto& c : kReopen) {
    SCOPED_TRACE(c.what);
    start_peer("kxg");
    // Each packet carries the running key count, so "5:1:session 1" belongs to the first
    // connection and "5:2:session 2" to the second.
    ASSERT_TRUE(run(std::string(R"(
      K.verified, K.keys, K.packets = 0, 0, {}
      S = zelko.socket.new()
      H = zelko.kxg_protocol_handler.new()
      C = zelko.kxg_content_handler.new()
      H:set_client_prikey(CLIENT)
      H:set_server_pubkey(SERVER_SPKI)
      function H:on_verify_success() K.verified = K.verified + 1 end
      function H:on_recv_key(k)
        K.keys = K.keys + 1
        local p = H:create_packet()
        p:set_pid(5); p:write_int32(K.keys); p:write_string('session ' .. K.keys)
        H:send_packet(p)
      end
      function C:on_packet(p)
        K.packets[#K.packets + 1] = p:get_pid() .. ':' .. p:read_int32() .. ':' .. p:read_string()
        if #K.packets == 1 then )") + c.reopen + R"( end
      end
      function S:onError(code, msg) K.err = code end
      function attach() S:setProtocolHandler(H); S:setContentHandler(C) end
      attach()
      assert(S:connect('127.0.0.1', PORT))
    )"));
    ASSERT_TRUE(until("#K.packets == 2")) << eval("table.concat(K.packets, ',')");
    EXPECT_EQ(eval("table.concat(K.packets, ',')"), "5:1:session 1,5:2:session 2");
    // Both verification and the key arrived once per connection.
    EXPECT_EQ(eval("K.verified .. ' ' .. K.keys"), "2 2");
    EXPECT_EQ(peer_lines("signature ok"), 2) << "a signature for each connection";
    EXPECT_EQ(eval("tostring(K.err)"), "nil");
    // Resets the globals before the next order; the next case's start_peer brings a new peer.
    fresh_state();
  }
}

// Same check for the RPC handler. onAvailable sends "session N" on each connection, and each text
// must come back through handleProtocolBuff.
TEST_F(HandlerReuseTest, AnRpcHandlerSetAgainAfterCloseShakesHandsAnew) {
  for (const auto& c : kReopen) {
    SCOPED_TRACE(c.what);
    start_peer("rpc");
    ASSERT_TRUE(run(std::string(R"(
      K.keys, K.available, K.got = 0, 0, {}
      S = zelko.socket.new()
      H = zelko.pRpcProtocolHandler.new()
      R = zelko.pRpcContentHandler.new()
      H:setClientPriKey(CLIENT)
      H:setServerPubKey(SERVER_PKCS1)
      function H:onRecvKey(k) K.keys = K.keys + 1 end
      function S:onAvailable()
        K.available = K.available + 1
        local b = zelko.pBuffer.new()
        local text = 'session ' .. K.available
        b:write(text, #text)
        S:sendBuffer(b, 0)
      end
      function H:handleProtocolBuff(b)
        K.got[#K.got + 1] = b:asStr()
        if #K.got == 1 then )") + c.reopen + R"( end
      end
      function S:onError(code, msg) K.err = code end
      function attach() S:setProtocolHandler(H); S:setContentHandler(R) end
      attach()
      assert(S:connect('127.0.0.1', PORT))
    )"));
    ASSERT_TRUE(until("#K.got == 2")) << eval("table.concat(K.got, ',')");
    EXPECT_EQ(eval("table.concat(K.got, ',')"), "session 1,session 2");
    EXPECT_EQ(eval("K.keys .. ' ' .. K.available"), "2 2");
    // The peer logs "first ok" when it answers its first message on a connection, so 2 means both
    // connections got that far.
    EXPECT_EQ(peer_lines("first ok"), 2) << "the server's first message answered on each connection";
    EXPECT_EQ(eval("tostring(K.err)"), "nil");
    fresh_state();
  }
}

}  // namespace
}  // namespace zelko::test
