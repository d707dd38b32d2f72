// Frames that expand: a few kilobytes from a hostile server that inflate
// (zlib) or decode (LZW) to megabytes each. What they expand to counts
// against a connection's share of a poll like the bytes read, so one poll
// hands the scripts at most a few of them; a frame that decodes past the
// limit ends the session; kept packets stay bounded in bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "world/net/phandlerimp.h"
#include "world/net/script_net_fixture.h"
#include "world/net/z.h"

namespace zelko::test {
namespace {

// The peer's bomb scenarios: 40 expanding frames, then a short one.
constexpr int bomb_frames = 40;

// A kxg session that counts the packets it is handed (K.n) and keeps the
// error it ends with (K.err).
constexpr const char* kxg_session = R"(
  S = zelko.socket.new()
  H = zelko.kxg_protocol_handler.new()
  H:set_client_prikey(CLIENT)
  H:set_server_pubkey(SERVER_SPKI)
  C = zelko.kxg_content_handler.new()
  function C:on_packet(p) K.n = K.n + 1 end
  function S:onError(code) K.err = code end
  S:setProtocolHandler(H)
  S:setContentHandler(C)
  assert(S:connect("127.0.0.1", PORT)))";

class ExpansionTest : public script_net_fixture {
 protected:
  // Polls until the script's count K.n reaches total (bounded); the answer
  // is the most that one poll delivered.
  int most_per_poll(int total) {
    int most = 0;
    int seen = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen < total && std::chrono::steady_clock::now() < deadline) {
      socket::poll_events();
      int n = std::stoi(eval("tostring(K.n)"));
      most = std::max(most, n - seen);
      seen = n;
      ::poll(nullptr, 0, 1);
    }
    EXPECT_EQ(seen, total) << "not everything arrived";
    return most;
  }
};

TEST_F(ExpansionTest, ExpandingFramesAreSpreadOverPolls) {
  const struct {
    const char* protocol;
    bool compress;
    const char* script;
    int total;  // messages the script receives
  } cases[] = {
      {"kxg", false, kxg_session,
       // The dictionary builder, the bombs and "Z".
       bomb_frames + 2},
      {"rpc", true, R"(
        S = zelko.socket.new()
        H = zelko.pRpcProtocolHandler.new()
        H:setClientPriKey(CLIENT)
        H:setServerPubKey(SERVER_PKCS1)
        function H:handleProtocolBuff(b) K.n = K.n + 1; K.last = b:asStr() end
        function S:onError(code) K.err = code end
        S:setProtocolHandler(H)
        S:setContentHandler(zelko.pRpcContentHandler.new())
        assert(S:connect("127.0.0.1", PORT)))",
       bomb_frames + 1},
      {"client", false, R"(
        S = zelko.pClientSocket.new()
        S:setupRSAEnv(SERVER_PKCS1, CLIENT)
        function S:onTraffic(t, b) K.n = K.n + 1; K.last = b:asStr() end
        function S:onError(code) K.err = code end
        assert(S:connectTo("127.0.0.1", PORT)))",
       bomb_frames + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    if (c.compress) ::setenv("global_compress", "1", 1);
    start_peer(c.protocol, std::string(c.protocol) == "kxg" ? "lzw_bomb_frames" : "zlib_bomb", c.compress);
    ASSERT_TRUE(run(std::string("K.n = 0\n") + c.script));
    // Each bomb expands to 4 MB, past a poll's byte share (1 MiB): one per
    // poll, and the one that spent the share may share its poll with the
    // small ones before it.
    EXPECT_LE(most_per_poll(c.total), 2);
    EXPECT_TRUE(peer->logged("bomb sent"));
    if (std::string(c.protocol) != "kxg") {
      EXPECT_EQ(eval("K.last"), "end");
    }
    EXPECT_EQ(eval("tostring(K.err)"), "nil");
    ASSERT_TRUE(run("S:close(); S = nil; collectgarbage()"));
    ::unsetenv("global_compress");
  }
}

// One frame whose codes decode to some 30 MB (6000 messages of the longest
// dictionary string) ends the session as a damaged stream does.
TEST_F(ExpansionTest, AnLzwFrameDecodingPastTheLimitEndsTheSession) {
  start_peer("kxg", "lzw_bomb_frame");
  ASSERT_TRUE(run(std::string("K.n = 0\n") + kxg_session));
  ASSERT_TRUE(until("K.err ~= nil", 30000));
  EXPECT_EQ(eval("tostring(K.err)"), std::to_string(socket::err_protocol));
  // The messages decoded before the limit was passed were delivered.
  int n = std::stoi(eval("tostring(K.n)"));
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 6000);
}

// Without a content handler the packets wait in the handler's queue; 4 MB
// packets do not pile up past its byte limit, the newest are kept.
TEST_F(ExpansionTest, QueuedPacketsStayWithinTheByteLimit) {
  start_peer("kxg", "lzw_bomb_frames");
  pPtr<socket> s(new socket());
  pPtr<kxg_protocol_handler> h(new kxg_protocol_handler());
  h->set_client_prikey(peer->key("client_priv.pem").c_str());
  h->set_server_pubkey(peer->key("server_pub_spki.pem").c_str());
  s->setProtocolHandler(h.get());
  ASSERT_TRUE(s->connect("127.0.0.1", static_cast<uint16_t>(peer->port())));
  ASSERT_TRUE(poll_until([&] { return peer->logged("bomb sent"); }, 30000));
  // Everything has come once the last message ("Z") is the newest packet.
  size_t most = 0;
  ASSERT_TRUE(poll_until(
      [&] {
        most = std::max(most, h->queued_bytes());
        const kxg_packet* p = h->newest();
        return p && p->body() == std::vector<uint8_t>{'Z'};
      },
      60000));
  EXPECT_LE(most, kxg_protocol_handler::max_queued_bytes);
  EXPECT_GT(h->queued(), 1u);
  // The oldest went; the rest come out in order, the newest last.
  size_t bytes = 0, n = h->queued();
  for (size_t i = 0; i < n; ++i) {
    net_packet* p = h->pop_packet();
    ASSERT_NE(p, nullptr);
    bytes += static_cast<kxg_packet*>(p)->body().size();
    if (i + 1 == n) {
      EXPECT_EQ(static_cast<kxg_packet*>(p)->body(), std::vector<uint8_t>{'Z'});
    }
    p->destroy();
  }
  EXPECT_EQ(h->queued_bytes(), 0u);
  s->close();
}

// The reader alone: a feed whose messages decode past max_feed_output is a
// stream error, after listing the messages that came within it.
TEST_F(ExpansionTest, AFeedDecodingPastTheLimitIsAStreamError) {
  net::zreader r;
  ASSERT_TRUE(net::zreader_init(&r, 12));
  std::vector<uint8_t> in;
  uint64_t acc = 0;
  int nbits = 0;
  auto put = [&](int code) {
    acc |= static_cast<uint64_t>(code) << nbits;
    nbits += 12;
    while (nbits >= 8) {
      in.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      nbits -= 8;
    }
  };
  auto end_block = [&] {
    put(257);
    if (nbits > 0) in.push_back(static_cast<uint8_t>(acc));
    acc = 0;
    nbits = 0;
  };
  put('A');
  for (int code = 258; code < 4096; ++code) put(code);  // "AA", "AAA", ...
  end_block();
  for (int i = 0; i < 6000; ++i) {  // 3 bytes for 3839 each
    put(4095);
    end_block();
  }
  EXPECT_LT(in.size(), size_t{32} << 10);
  EXPECT_EQ(net::zreader_feed(&r, in.data(), in.size()), -1);
  EXPECT_LE(r.out.size(), net::max_feed_output + net::max_message_length);
  EXPECT_FALSE(r.ends.empty());
  net::zreader_free(&r);
}

}  // namespace
}  // namespace zelko::test
