// Scripts that act on a connection from inside that connection's own
// callbacks: a reconnect, a close, a send or a dropped last reference made
// while the engine is still inside the event that called the script. Each
// case must end in a plain, defined state: a reconnect made from "onError"
// is the connection from then on (the engine's own clean-up after the
// error must not close it again), and nothing touches freed memory (the
// sanitizer build checks that).
#include <gtest/gtest.h>

#include <string>

#include "world/net/script_net_fixture.h"

namespace zelko::test {
namespace {

// A connection case. `on_error` runs inside "onError" (K.errors counts the
// calls); `before` runs once the first session is open.
struct socket_case {
  const char* what;
  const char* scenario;
  const char* before;
  const char* on_error;
  const char* done;  // true once the case has reached its end
};

class ReentryTest : public script_net_fixture {
 protected:
  // Starts the peer, runs setup (which opens the first session), then the
  // case; every case starts from a fresh script state.
  void run_case(const socket_case& c, const char* peer, const std::string& setup) {
    start_peer(peer, c.scenario);
    ASSERT_TRUE(run(setup));
    ASSERT_TRUE(until("K.available == 1"));
    ASSERT_TRUE(run(c.before));
    EXPECT_TRUE(until(c.done)) << eval("K.errors") << " errors, " << eval("K.available") << " sessions";
    lua_fixture::TearDown();
    lua_fixture::SetUp();
    script::register_all(server.get());
  }
};

// The framed socket with an RPC handler.

TEST_F(ReentryTest, FramedSocketCallbacksActOnTheirOwnSocket) {
  const socket_case cases[] = {
      {"reconnect from onError after the peer closed", "normal", "send('bye')",
       "if K.errors == 1 then open() end", "K.available == 2"},
      {"reconnect from onError after a refused connect", "normal", "S:close(); S:connect('127.0.0.1', 1)",
       "if K.errors == 1 then open() end", "K.available == 2"},
      {"reconnect from onError after a protocol failure", "normal", "K.bad_key = true; send('bye')",
       "if K.errors <= 2 then open() end", "K.errors == 3"},
      {"reconnect from onError to a host that never resolves", "normal", "send('bye')",
       "S:connect('', 1)", "K.errors > 1 and not S:isConnecting()"},
      {"close and drop the socket inside onError", "normal", "send('bye')",
       "S:close(); S = nil; collectgarbage(); collectgarbage()", "K.errors == 1"},
      {"a script error inside onError", "normal", "send('bye')", "error('from onError')", "K.errors == 1"},
  };
  for (const socket_case& c : cases) {
    SCOPED_TRACE(c.what);
    run_case(c, "rpc", std::string(R"(
      K.errors, K.available, K.got = 0, 0, {}
      function open()
        S = S or zelko.socket.new()
        local H = zelko.pRpcProtocolHandler.new()
        H:setClientPriKey(K.bad_key and CLIENT_2048 or CLIENT)
        H:setServerPubKey(SERVER_PKCS1)
        function H:onRecvKey(k) end
        function H:handleProtocolBuff(b) K.got[#K.got + 1] = b:asStr() end
        function S:onAvailable() K.available = K.available + 1 end
        function S:onError(code, msg)
          K.errors = K.errors + 1
          )") + c.on_error + R"(
        end
        S:setProtocolHandler(H)
        S:setContentHandler(zelko.pRpcContentHandler.new())
        return S:connect("127.0.0.1", PORT)
      end
      function send(text)
        local b = zelko.pBuffer.new()
        b:write(text, #text)
        return S:sendBuffer(b, 0)
      end
      assert(open())
    )");
    if (HasFatalFailure()) return;
  }
}

// The encrypted client connection. `on_error` runs inside "onError".
TEST_F(ReentryTest, ClientConnectionCallbacksActOnTheirOwnConnection) {
  const socket_case cases[] = {
      {"reconnect from onError after the peer closed", "normal", "C:sendBuffer(buf('bye'), 0, 0)",
       "if K.errors == 1 then assert(C:connectTo('127.0.0.1', PORT)) end", "K.available == 2"},
      {"reconnect from onError after a failed handshake", "normal",
       "K.key = CLIENT_2048; C:sendBuffer(buf('bye'), 0, 0)",
       "if K.errors == 1 then C = nil; assert(open()) elseif K.errors == 2 then assert(C:connectTo('127.0.0.1', PORT)) end",
       "K.errors == 3"},
      {"close and drop the connection inside onError", "normal", "C:sendBuffer(buf('bye'), 0, 0)",
       "C:close(); C = nil; collectgarbage(); collectgarbage()", "K.errors == 1"},
      {"close inside onTraffic, then reconnect", "normal", "C:sendBuffer(buf('x'), 0, 0)",
       "", "K.reopened == true and K.available == 2"},
      {"a script error inside onError", "normal", "C:sendBuffer(buf('bye'), 0, 0)", "error('from onError')",
       "K.errors == 1"},
  };
  for (const socket_case& c : cases) {
    SCOPED_TRACE(c.what);
    run_case(c, "client", std::string(R"(
      K.errors, K.available, K.key = 0, 0, CLIENT
      function buf(text)
        local b = zelko.pBuffer.new()
        b:write(text, #text)
        return b
      end
      function open()
        C = C or zelko.pClientSocket.new()
        C:setupRSAEnv(SERVER_PKCS1, K.key)
        function C:onAvailable() K.available = K.available + 1 end
        function C:onTraffic(t, b)
          C:close()
          K.reopened = C:connectTo('127.0.0.1', PORT)
        end
        function C:onError(code, msg)
          K.errors = K.errors + 1
          )") + c.on_error + R"(
        end
        return C:connectTo("127.0.0.1", PORT)
      end
      assert(open())
    )");
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zelko::test
