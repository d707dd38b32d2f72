/*
 * Drives the kxg protocol and content handlers from Lua against a scripted kxg peer, which each
 * test starts with start_peer before calling open(). It checks the handshake (client signature,
 * verification, session key), packets in both directions, and how hostile streams close the socket
 * with a given error code: bad compressed codes, oversized frames, floods of empty frames and
 * unusable keys. open() builds the script globals S, H, C and K and connects. until and eval then
 * poll the event base and read that script state back. Callbacks only record into K, so a nil
 * field means its callback never ran.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "world/net/rsa_key.h"
#include "world/net/script_net_fixture.h"

namespace zelko::test {
namespace {

// Adds one helper, open(), which wires a kxg session in the script; the tests differ only in the
// peer scenario and in what they do afterwards.
class KxgTest : public script_net_fixture {
 protected:
  // Connects a socket with a kxg handler and a content handler that lists
  // received packets as "pid:int:string".
  void open(const char* client_key = "CLIENT") {
    // client_key is spliced in as a Lua expression, not as a string. The default names the CLIENT
    // global, and a caller can pass another global or a quoted literal.
    ASSERT_TRUE(run(std::string(R"(
      K.packets = {}
      S = zelko.socket.new()
      H = zelko.kxg_protocol_handler.new()
      C = zelko.kxg_content_handler.new()
      H:set_client_prikey()") + client_key + R"()
      H:set_server_pubkey(SERVER_SPKI)
      function H:on_verify_success() K.verified = true end
      function H:on_verify_failed() K.failed = true end
      function H:on_recv_key(k) K.key = k end
      function C:on_packet(p)
        K.packets[#K.packets + 1] = p:get_pid() .. ":" .. p:read_int32() .. ":" .. p:read_string()
      end
      function S:onError(code, msg) K.err = code; K.msg = msg end
      S:setProtocolHandler(H)
      S:setContentHandler(C)
      assert(S:connect("127.0.0.1", PORT))
      function send(pid, n, text)
        local p = H:create_packet()
        p:set_pid(pid); p:write_int32(n); p:write_string(text)
        return H:send_packet(p)
      end
    )"));
  }
};

TEST_F(KxgTest, HandshakeThenPacketsBothWays) {
  start_peer("kxg");
  open();
  ASSERT_TRUE(until("K.key ~= nil"));
  EXPECT_EQ(eval("tostring(K.verified)"), "true");
  // The script sees 0x01020304 XOR net::session_key_mask(). The cast to int32_t makes a value with
  // the high bit set print as the same negative number Lua shows.
  EXPECT_EQ(eval("tostring(K.key)"), std::to_string(static_cast<int32_t>(0x01020304u ^ net::session_key_mask())));
  EXPECT_TRUE(peer->logged("signature ok"));
  EXPECT_TRUE(peer->logged("challenge 8 bytes"));
  // rawequal shows the socket hands back the very Lua object the script set, not a new wrapper.
  EXPECT_EQ(eval("tostring(rawequal(S:getProtocolHandler(), H))"), "true");
  // Plain echo, two in one frame, one split over two frames, CLEAR inside.
  ASSERT_EQ(eval("tostring(send(5, 7, 'hi'))"), "true");
  ASSERT_TRUE(until("#K.packets == 1"));
  // The peer's hex log reads as pid 5, then the int 7, then string length 2, then "hi", all
  // little-endian.
  EXPECT_TRUE(peer->logged("recv 050000000700000002000000" "6869"));
  ASSERT_EQ(eval("tostring(send(1, 8, 'twice'))"), "true");
  // The peer answers pid 1 twice, so the count jumps from 1 to 3 and "1:8:twice" appears twice in
  // the list.
  ASSERT_TRUE(until("#K.packets == 3"));
  ASSERT_EQ(eval("tostring(send(2, 9, 'split in two frames'))"), "true");
  ASSERT_TRUE(until("#K.packets == 4"));
  ASSERT_EQ(eval("tostring(send(3, 10, 'cleared'))"), "true");
  ASSERT_TRUE(until("#K.packets == 5"));
  EXPECT_EQ(eval("tostring(table.concat(K.packets, ','))"),
            "5:7:hi,1:8:twice,1:8:twice,2:9:split in two frames,3:10:cleared");
  EXPECT_EQ(eval("tostring(K.err)"), "nil");
}

// The peer sends a proof that fails verification and keeps sending after it.
TEST_F(KxgTest, AWrongProofFailsVerificationAndLaterMessagesChangeNothing) {
  start_peer("kxg", "wrong_proof");
  open();
  ASSERT_TRUE(until("K.failed == true"));
  EXPECT_TRUE(peer->logged("sending handshake"));
  // Fifty extra polls give the later messages time to arrive before the checks that nothing
  // changed.
  for (int i = 0; i < 50; ++i) socket::poll_events();
  EXPECT_EQ(eval("tostring(K.key)"), "nil") << "the key after a failed proof is ignored";
  EXPECT_EQ(eval("tostring(K.verified)"), "nil");
}

// After a stream error the socket must be disconnected and its handler detached, while the script
// can still call the handler.
TEST_F(KxgTest, HostileStreamsCloseWithAnError) {
  const struct {
    const char* scenario;
    int code;
  } cases[] = {{"lzw_above", socket::err_protocol}, {"huge_frame", socket::err_frame_too_long}};
  for (const auto& c : cases) {
    start_peer("kxg", c.scenario);
    open();
    ASSERT_TRUE(until("K.err ~= nil")) << c.scenario;
    EXPECT_EQ(eval("tostring(K.err)"), std::to_string(c.code)) << c.scenario;
    EXPECT_EQ(eval("tostring(S:isConnected())"), "false");
    EXPECT_EQ(eval("tostring(S:getProtocolHandler())"), "nil");
    EXPECT_EQ(eval("tostring(H:send_packet(H:create_packet()))"), "false") << "a detached handler sends nothing";
  }
}

// A peer that sends only zero bytes sends empty frames, one every four
// bytes, without end. Every poll still ends soon, and the run of empty
// frames ends the session as a broken stream does; before the flood, and on
// the next connection, packets flow, and a run of empty frames up to the
// limit is let pass.
TEST_F(KxgTest, AZeroByteFloodEndsTheSessionWithAProtocolError) {
  // "zero_flood" floods right after the handshake. "zero_flood_after" first lets one packet
  // round-trip, and it must be the only one listed afterwards.
  for (const char* scenario : {"zero_flood", "zero_flood_after"}) {
    SCOPED_TRACE(scenario);
    const bool after = std::string(scenario) == "zero_flood_after";
    start_peer("kxg", scenario);
    open();
    if (after) {
      ASSERT_TRUE(until("K.key ~= nil"));
      ASSERT_EQ(eval("tostring(send(5, 7, 'before'))"), "true");
    }
    // The peer floods for 5 s: a poll that took everything it is sent would
    // last that long.
    auto longest = std::chrono::steady_clock::duration::zero();
    // A cap of 20 s, well past the peer's 5 s flood, so a session that never errors ends the loop
    // instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (eval("tostring(K.err)") == "nil" && std::chrono::steady_clock::now() < deadline) {
      auto t0 = std::chrono::steady_clock::now();
      socket::poll_events();
      // Only the longest single poll_events call is kept, to show no poll drained the whole flood
      // at once.
      longest = std::max(longest, std::chrono::steady_clock::now() - t0);
      ::poll(nullptr, 0, 1);
    }
    EXPECT_EQ(eval("tostring(K.err)"), std::to_string(socket::err_protocol));
    EXPECT_LT(longest, std::chrono::seconds(1));
    EXPECT_TRUE(peer->logged("flooding zeros"));
    // The peer logs "flood over" only if the connection was still open when its flood ended.
    EXPECT_FALSE(peer->logged("flood over")) << "the session outlived the flood";
    EXPECT_EQ(eval("tostring(S:isConnected())"), "false");
    EXPECT_EQ(eval("tostring(table.concat(K.packets, ','))"), after ? "5:7:before" : "");
  }
  // A new peer and connection afterwards must carry packets with no error, so the flood left
  // nothing behind in the shared event base.
  start_peer("kxg");
  open();
  ASSERT_TRUE(until("K.key ~= nil"));
  ASSERT_EQ(eval("tostring(send(4, 64, 'after empties'))"), "true");
  ASSERT_TRUE(until("#K.packets == 1"));
  EXPECT_EQ(eval("tostring(K.packets[1])"), "4:64:after empties");
  EXPECT_EQ(eval("tostring(K.err)"), "nil");
}

TEST_F(KxgTest, TheKeyAndBadCodesInOneReadGiveTheKeyFirstThenTheError) {
  start_peer("kxg", "key_then_bad_code");
  open();
  // These callbacks replace the ones open() set, so every event is appended to K.seq in the order
  // it fires.
  ASSERT_TRUE(run(R"(
    K.seq = {}
    function H:on_verify_success() K.seq[#K.seq + 1] = 'verified' end
    function H:on_recv_key(k) K.key = k; K.seq[#K.seq + 1] = 'key' end
    function S:onError(code, msg) K.err = code; K.seq[#K.seq + 1] = 'error ' .. code end
  )"));
  ASSERT_TRUE(until("K.err ~= nil"));
  EXPECT_TRUE(peer->logged("sent key then bad code"));
  // Verification and the key must both be delivered from the same read before the bad code raises
  // the protocol error.
  EXPECT_EQ(eval("table.concat(K.seq, ',')"), "verified,key,error " + std::to_string(socket::err_protocol));
  EXPECT_EQ(eval("tostring(K.key)"), std::to_string(static_cast<int32_t>(0x01020304u ^ net::session_key_mask())));
  EXPECT_EQ(eval("tostring(S:isConnected())"), "false");
}

TEST_F(KxgTest, KeysOtherThan1024BitsOrMissingFailTheHandshake) {
  // The second key is quoted because open() splices it as Lua code; it reaches set_client_prikey
  // as a string that is not a key.
  for (const char* key : {"CLIENT_2048", "'not a key'"}) {
    start_peer("kxg");
    open(key);
    ASSERT_TRUE(until("K.err ~= nil")) << key;
    EXPECT_EQ(eval("tostring(K.err)"), std::to_string(socket::err_protocol));
    // The peer never logs a good signature, so the handshake fails on the client side before any
    // signature is accepted.
    EXPECT_FALSE(peer->logged("signature ok"));
  }
}

// Each callback is replaced by one that closes the socket, drops S, H and C, and forces collection
// while still inside the callback. The 20 polls afterwards must not crash or report an error.
TEST_F(KxgTest, ClosingFromEveryCallbackIsSafe) {
  for (const char* where : {"on_verify_success", "on_recv_key", "on_packet"}) {
    start_peer("kxg");
    open();
    std::string target = std::string(where) == "on_packet" ? "C" : "H";
    ASSERT_TRUE(run("local old = " + target + "." + where + "\nfunction " + target + ":" + where +
                    "(...) K.closed = true; S:close(); S = nil; H = nil; C = nil; collectgarbage(); "
                    "collectgarbage() end"));
    // on_packet fires only for a received packet, so this case must wait for the key and then send
    // one.
    if (std::string(where) == "on_packet") {
      ASSERT_TRUE(until("K.key ~= nil"));
      ASSERT_EQ(eval("tostring(send(1, 1, 'x'))"), "true");
    }
    ASSERT_TRUE(until("K.closed == true")) << where;
    for (int i = 0; i < 20; ++i) socket::poll_events();
  }
}

// The handler is held only by the socket, so after collection getProtocolHandler must rebuild a
// wrapper of the right class. The kxg one has set_codepage and no setServerPubKey; the RPC one has
// setServerPubKey. The expected "1" is what get_codepage returns after code_page_utf8 is set.
TEST_F(KxgTest, AHandlerNoScriptHoldsComesBackUnderItsOwnClass) {
  ASSERT_TRUE(run(R"(
    S = zelko.socket.new()
    assert(S:getProtocolHandler() == nil)
    S:setProtocolHandler(zelko.kxg_protocol_handler.new())
    collectgarbage(); collectgarbage()
    local h = S:getProtocolHandler()
    h:set_codepage(zelko.code_page_utf8)
    KIND = tostring(h:get_codepage()) .. ',' .. tostring(h.setServerPubKey == nil)
    S:setProtocolHandler(zelko.pRpcProtocolHandler.new())
    collectgarbage(); collectgarbage()
    KIND = KIND .. ',' .. tostring(S:getProtocolHandler().setServerPubKey ~= nil)
  )"));
  EXPECT_EQ(eval("KIND"), "1,true,true");
}

}  // namespace
}  // namespace zelko::test
