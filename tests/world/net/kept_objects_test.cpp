// Objects the network hands to a script callback (an accepted socket, a
// received packet, a received buffer) that the script keeps after the call:
// they live as long as the script holds them, whatever becomes of the
// listener, the handler or the connection, and go when it lets go. The
// sanitizer build checks that nothing freed is touched on the way.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "foundation/fcounter.h"
#include "world/net/phandlerimp.h"
#include "world/net/script_net_fixture.h"

namespace zelko::test {
namespace {

template <class T>
int64_t live() {
  fcounter::stat* s = fcounter::lookup(typeid(T).name(), static_cast<int>(sizeof(T)));
  return s ? s->cur.load() : 0;
}

class KeptObjectsTest : public script_net_fixture {
 protected:
  void fresh_state() {
    lua_fixture::TearDown();
    lua_fixture::SetUp();
    script::register_all(server.get());
  }
};

TEST_F(KeptObjectsTest, AnAcceptedSocketTheScriptKeepsOutlivesItsListener) {
  const struct {
    const char* what;
    const char* in_accept;  // runs inside "on_accept"
    const char* after;      // runs once the connection is up
  } cases[] = {
      {"the listener closed afterwards", "", "L:close()"},
      {"the listener dropped and collected", "", "L = nil; collectgarbage(); collectgarbage()"},
      {"the listener closed inside on_accept", "L:close()", ""},
      {"the listener closed and dropped inside on_accept", "L:close(); L = nil", "collectgarbage(); collectgarbage()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(run(std::string(R"(
      K = {}
      L = zelko.socket.new()
      assert(L:listen('127.0.0.1', 0))
      function L:on_accept(s)
        K.s = s
        )") + c.in_accept + R"(
      end
      C = zelko.socket.new()
      assert(C:connect('127.0.0.1', L:get_port()))
    )"));
    ASSERT_TRUE(poll_until([&] { return eval("tostring(K.s ~= nil and C:isConnected())") == "true"; }));
    ASSERT_TRUE(run(c.after));
    EXPECT_EQ(eval("K.s:get_ip()"), "127.0.0.1");
    EXPECT_EQ(eval("tostring(K.s:get_port() == C:get_local_port())"), "true");
    // The script's hold is what keeps it: letting go ends it.
    const int64_t held = live<socket>();
    ASSERT_TRUE(run("K.s = nil; collectgarbage(); collectgarbage()"));
    EXPECT_EQ(held - live<socket>(), 1) << "the kept accepted socket lives until the script lets go";
    fresh_state();
  }
}

TEST_F(KeptObjectsTest, APacketKeptFromOnPacketReadsLaterAndGoesWithTheScriptsHold) {
  start_peer("kxg");
  ASSERT_TRUE(run(R"(
    K.kept = {}
    S = zelko.socket.new()
    H = zelko.kxg_protocol_handler.new()
    C = zelko.kxg_content_handler.new()
    H:set_client_prikey(CLIENT)
    H:set_server_pubkey(SERVER_SPKI)
    function H:on_recv_key(k) K.key = k end
    function C:on_packet(p) K.kept[#K.kept + 1] = p end
    S:setProtocolHandler(H)
    S:setContentHandler(C)
    assert(S:connect('127.0.0.1', PORT))
    function send(pid, n, text)
      local p = H:create_packet()
      p:set_pid(pid); p:write_int32(n); p:write_string(text)
      return H:send_packet(p)
    end
  )"));
  ASSERT_TRUE(until("K.key ~= nil"));
  // Two packets of the same size, each kept and read only after the call.
  ASSERT_EQ(eval("tostring(send(5, 7, 'first'))"), "true");
  ASSERT_TRUE(until("#K.kept == 1"));
  ASSERT_EQ(eval("tostring(send(6, 8, 'other'))"), "true");
  ASSERT_TRUE(until("#K.kept == 2"));
  ASSERT_TRUE(run(R"(
    function text(p)
      return p:get_pid() .. ':' .. p:read_int32() .. ':' .. zelko.net_packet.read_string(p)
    end
  )"));
  EXPECT_EQ(eval("text(K.kept[1]) .. ',' .. text(K.kept[2])"), "5:7:first,6:8:other");
  ASSERT_TRUE(run("collectgarbage(); collectgarbage()"));  // the packets sent
  const int64_t held = live<net_packet>();
  ASSERT_TRUE(run("K.kept = {}; collectgarbage(); collectgarbage()"));
  EXPECT_EQ(held - live<net_packet>(), 2) << "the kept packets live until the script lets go";
  // The handler and the connection going leave nothing behind either.
  ASSERT_TRUE(run("K.kept[1] = nil; S:close(); S, H, C = nil, nil, nil; collectgarbage(); collectgarbage()"));
}

TEST_F(KeptObjectsTest, BuffersKeptFromTheMessageCallbacksStayTheirOwn) {
  const struct {
    const char* what;
    const char* protocol;
    const char* open;  // K.kept gets the buffers, K.ready turns true, send(text)
  } cases[] = {
      {"the RPC handler's handleProtocolBuff", "rpc", R"(
        S = zelko.socket.new()
        H = zelko.pRpcProtocolHandler.new()
        H:setClientPriKey(CLIENT)
        H:setServerPubKey(SERVER_PKCS1)
        function H:handleProtocolBuff(b) K.kept[#K.kept + 1] = b end
        function S:onAvailable() K.ready = true end
        S:setProtocolHandler(H)
        S:setContentHandler(zelko.pRpcContentHandler.new())
        assert(S:connect('127.0.0.1', PORT))
        function send(text) return S:sendBuffer(buf(text), 0) end
      )"},
      {"the client connection's onTraffic", "client", R"(
        S = zelko.pClientSocket.new()
        S:setupRSAEnv(SERVER_PKCS1, CLIENT)
        function S:onTraffic(t, b) K.kept[#K.kept + 1] = b end
        function S:onAvailable() K.ready = true end
        assert(S:connectTo('127.0.0.1', PORT))
        function send(text) return S:sendBuffer(buf(text), 0, 0) end
      )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_peer(c.protocol);
    ASSERT_TRUE(run(std::string(R"(
      K.kept = {}
      function buf(text)
        local b = zelko.pBuffer.new()
        b:write(text, #text)
        return b
      end
    )") + c.open));
    ASSERT_TRUE(until("K.ready == true"));
    // Messages of one size: a buffer freed after its call would be made
    // again from the same memory for the next one.
    int n = 0;
    for (const char* text : {"first message", "other message", "third message"}) {
      ASSERT_EQ(eval(std::string("tostring(send('") + text + "'))"), "true");
      ASSERT_TRUE(until("#K.kept == " + std::to_string(++n)));
    }
    EXPECT_EQ(eval("K.kept[1]:asStr() .. ',' .. K.kept[2]:asStr() .. ',' .. K.kept[3]:asStr()"),
              "first message,other message,third message");
    EXPECT_EQ(eval("tostring(#K.kept[1]:asBufferString())"), "13");
    ASSERT_TRUE(run("S:close(); S = nil; collectgarbage(); collectgarbage()"));
    EXPECT_EQ(eval("K.kept[2]:asStr()"), "other message") << "the buffer outlives its connection";
    fresh_state();
  }
}

}  // namespace
}  // namespace zelko::test
