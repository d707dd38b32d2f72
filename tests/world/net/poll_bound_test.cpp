// Scripts whose callbacks start new work on the network every time they
// run: a reconnect from "onError" to a port nobody listens on, a listener
// that closes every connection it accepts while its client reconnects, an
// accepted socket connected back to its own listener, a connect to a host
// that never resolves, a reconnect after a server that sends a little and
// hangs up. A poll runs the callbacks that are ready when it
// starts, once each; what they start waits for the next poll, so every poll
// ends, and the game goes on at one failure or so per poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "world/net/script_net_fixture.h"

namespace zelko::test {
namespace {

class PollBoundTest : public script_net_fixture {
 protected:
  void fresh_state() {
    lua_fixture::TearDown();
    lua_fixture::SetUp();
    script::register_all(server.get());
  }
  int count() { return std::stoi(eval("K.n")); }
};

// Each setup counts the callbacks that restart something in K.n and stops
// restarting at LIMIT, so that a poll that does not end on its own still
// ends (with K.n at LIMIT) and the test can say so.
const struct {
  const char* what;
  const char* setup;
  const char* client_peer_scenario = nullptr;  // a client-connection server first
} kCases[] = {
    {"framed socket with kxg handlers reconnecting from onError to a refused port", R"(
      S = zelko.socket.new()
      S:setProtocolHandler(zelko.kxg_protocol_handler.new())
      S:setContentHandler(zelko.kxg_content_handler.new())
      function S:onError(code, msg)
        K.n = K.n + 1
        if K.n < LIMIT then self:connect('127.0.0.1', 1) end
      end
      S:connect('127.0.0.1', 1)
    )"},
    {"client connection reconnecting from onError to a refused port", R"(
      S = zelko.pClientSocket.new()
      function S:onError(code, msg)
        K.n = K.n + 1
        self:close()
        if K.n < LIMIT then self:connectTo('127.0.0.1', 1) end
      end
      S:connectTo('127.0.0.1', 1)
    )"},
    {"a listener closing what it accepts, its client reconnecting from onError", R"(
      L = zelko.socket.new()
      assert(L:listen('127.0.0.1', 0))
      function L:on_accept(s) s:close() end
      S = zelko.socket.new()
      S:setProtocolHandler(zelko.kxg_protocol_handler.new())
      S:setContentHandler(zelko.kxg_content_handler.new())
      function S:onError(code, msg)
        K.n = K.n + 1
        if K.n < LIMIT then self:connect('127.0.0.1', L:get_port()) end
      end
      S:connect('127.0.0.1', L:get_port())
    )"},
    {"on_accept connecting the accepted socket back to its listener", R"(
      L = zelko.socket.new()
      assert(L:listen('127.0.0.1', 0))
      function L:on_accept(s)
        K.n = K.n + 1
        if K.n < LIMIT then s:connect('127.0.0.1', L:get_port()) end
      end
      S = zelko.socket.new()
      S:connect('127.0.0.1', L:get_port())
    )"},
    {"framed socket reconnecting from onError to a host that never resolves", R"(
      S = zelko.socket.new()
      function S:onError(code, msg)
        K.n = K.n + 1
        if K.n < LIMIT then self:connect('', 1) end
      end
      S:connect('', 1)
    )"},
    {"client connection reconnecting from onError to a host that never resolves", R"(
      S = zelko.pClientSocket.new()
      function S:onError(code, msg)
        K.n = K.n + 1
        if K.n < LIMIT then self:connectTo('', 1) end
      end
      S:connectTo('', 1)
    )"},
    // The end of the stream comes after bytes, so it is found while the
    // connection reads on within the poll.
    {"client connection reconnecting from onError after the server hung up mid-frame", R"(
      S = zelko.pClientSocket.new()
      S:setupRSAEnv(SERVER_PKCS1, CLIENT)
      function S:onError(code, msg)
        K.n = K.n + 1
        self:close()
        if K.n < LIMIT then self:connectTo('127.0.0.1', PORT) end
      end
      S:connectTo('127.0.0.1', PORT)
    )", "close_mid_frame"},
};

TEST_F(PollBoundTest, WhatACallbackStartsWaitsForTheNextPoll) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.client_peer_scenario) start_peer("client", c.client_peer_scenario);
    ASSERT_TRUE(run(std::string("K = {n = 0}\nLIMIT = 100\n") + c.setup));
    // A connect made outside the network's callbacks may report its failure
    // at once, but only once: the reconnect made inside the report waits.
    int before = count();
    EXPECT_LE(before, 1) << "a connect that failed at once recursed through its error callback";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int most = 0;
    while (count() < 10 && std::chrono::steady_clock::now() < deadline) {
      socket::poll_events();
      const int now = count();
      most = std::max(most, now - before);
      before = now;
    }
    EXPECT_LE(most, 2) << "callbacks restarted within one poll";
    EXPECT_GE(count(), 10) << "the restarts go on, poll after poll";
    EXPECT_LT(count(), 100);
    fresh_state();
  }
}

}  // namespace
}  // namespace zelko::test
