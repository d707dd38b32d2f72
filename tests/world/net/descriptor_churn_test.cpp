// Connections opened and closed over and over by a script: every session's
// socket and the engine's own descriptors go back to the system, whether
// the script closes the connection, the peer does, or the script only
// drops its last reference.
#include <gtest/gtest.h>

#include <string>

#include "support/descriptors.h"
#include "world/net/script_net_fixture.h"

namespace zelko::test {
namespace {

int open_descriptors() { return static_cast<int>(open_descriptor_targets().size()); }

class DescriptorChurnTest : public script_net_fixture {};

// Opens one framed session; K.available counts the sessions, K.errors the
// ends the peer made (the socket is then dropped).
constexpr const char* rpc_open = R"(
  S = zelko.socket.new()
  local H = zelko.pRpcProtocolHandler.new()
  H:setClientPriKey(CLIENT)
  H:setServerPubKey(SERVER_PKCS1)
  function S:onAvailable() K.available = K.available + 1 end
  function S:onError() K.errors = K.errors + 1; S = nil end
  S:setProtocolHandler(H)
  S:setContentHandler(zelko.pRpcContentHandler.new())
  assert(S:connect("127.0.0.1", PORT)))";

TEST_F(DescriptorChurnTest, SessionsOpenedAndClosedGiveTheirDescriptorsBack) {
  constexpr int rounds = 60;
  const struct {
    const char* what;
    const char* protocol;
    const char* open;     // opens one session; K.available counts them
    const char* close;    // ends the session that is open
    const char* settled;  // true once the session has ended
  } cases[] = {
      {"framed socket, closed by the script", "rpc", rpc_open,
       "S:close(); S = nil; collectgarbage(); collectgarbage()", "true"},
      {"framed socket, only dropped", "rpc", rpc_open, "S = nil; collectgarbage(); collectgarbage()", "true"},
      {"framed socket, closed by the peer", "rpc", rpc_open,
       "local b = zelko.pBuffer.new(); b:write('bye', 3); S:sendBuffer(b, 0)", "K.errors == K.available"},
      {"client connection, closed by the script", "client", R"(
        C = zelko.pClientSocket.new()
        C:setupRSAEnv(SERVER_PKCS1, CLIENT)
        function C:onAvailable() K.available = K.available + 1 end
        function C:onError() K.errors = K.errors + 1 end
        assert(C:connectTo("127.0.0.1", PORT)))",
       "C:close(); C = nil; collectgarbage(); collectgarbage()", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_peer(c.protocol);
    ASSERT_TRUE(run("K.available, K.errors = 0, 0"));
    // The first session makes whatever the engine keeps for the process
    // (its event base and wake-up pipe); the count is taken after it.
    ASSERT_TRUE(run(c.open));
    ASSERT_TRUE(until("K.available == 1"));
    ASSERT_TRUE(run(c.close));
    ASSERT_TRUE(until(c.settled));
    ASSERT_TRUE(run("collectgarbage(); collectgarbage()"));
    socket::poll_events();
    const int before = open_descriptors();
    for (int i = 2; i <= rounds; ++i) {
      ASSERT_TRUE(run(c.open));
      ASSERT_TRUE(until("K.available == " + std::to_string(i))) << "round " << i;
      ASSERT_TRUE(run(c.close));
      ASSERT_TRUE(until(c.settled)) << "round " << i;
    }
    ASSERT_TRUE(run("collectgarbage(); collectgarbage()"));
    socket::poll_events();
    EXPECT_EQ(open_descriptors(), before);
    peer.reset();
  }
}

}  // namespace
}  // namespace zelko::test
