// The zelko program keeps refreshing, and ends on SIGTERM, while a game
// server floods its connection without end: after the handshake the server
// sends only zero bytes, which to the RPC protocol are empty messages that
// the script is given one by one.
#include <gtest/gtest.h>

#include <string>

#include "support/app_bundle.h"
#include "support/game_peer.h"

namespace zelko::test {
namespace {

TEST(FloodRun, SigtermEndsARunWhoseServerFloodsIt) {
  game_peer peer("rpc", "zero_flood_after");
  const std::string script =
      "S = zelko.socket.new()\n"
      "H = zelko.pRpcProtocolHandler.new()\n"
      "H:setClientPriKey([[" + peer.key("client_priv.pem") + "]])\n"
      "H:setServerPubKey([[" + peer.key("server_pub_pkcs1.pem") + "]])\n"
      "N = 0\n"
      "function H:handleProtocolBuff(b)\n"
      "  N = N + 1\n"
      "  if N == 5000 then kxlog('test: flooded') end\n"
      "end\n"
      "S:setProtocolHandler(H)\n"
      "S:setContentHandler(zelko.pRpcContentHandler.new())\n"
      "assert(S:connect('127.0.0.1', " + std::to_string(peer.port()) + "))\n"
      "local app = get_app()\n"
      "function app:onExit() kxlog('test: exit') end\n";
  test_bundle b(script);
  // Paced refreshes for longer than the test waits; SIGTERM after 8 s, and
  // SIGKILL 20 s later if the program has not ended by then (status 137).
  run_result r = b.run("", "timeout --preserve-status -k 20 8", "--frames 100000000");
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {"test: flooded", "test: exit"});
  EXPECT_TRUE(peer.logged("flooding zeros"));
}

}  // namespace
}  // namespace zelko::test
