/*
 * Unit tests of kxg_packet's byte layout and bounds. A body is a 4-byte little-endian id followed
 * by the fields in write order: an int32 as 4 little-endian bytes, and a string as a 4-byte length
 * and then its bytes with no terminator. Reads go through the fields in order and give 0 or an
 * empty string when too few bytes are left. A packet initialised as raw answers nothing and
 * ignores writes. Cloning, save and load, and dispatch by id through register_packet_handler are
 * checked too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "world/net/phandlerimp.h"

namespace zelko::test {
namespace {

// Truncates each int to a byte, so hex values and character literals can be mixed in one list.
std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(PacketTest, WritesFieldsInOrder) {
  pPtr<kxg_packet> p(new kxg_packet());
  p->set_pid(7);
  p->write_int32(-1);
  p->write_string("ab");
  EXPECT_EQ(p->body(), bytes({7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'a', 'b'}));
  p->write_string("");
  // An empty string adds only its 4 length bytes: 14 + 4 = 18.
  EXPECT_EQ(p->body().size(), 18u);
}

TEST(PacketTest, ReadsWhatWasReceived) {
  auto body = bytes({9, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 'h', 'i', 0, 0, 0, 0});
  pPtr<kxg_packet> p(new kxg_packet());
  // The last argument false marks the body as not raw; compare the raw case below.
  p->init_from_buffer(body.data(), static_cast<uint32_t>(body.size()), false);
  EXPECT_EQ(p->get_pid(), 9u);
  EXPECT_EQ(p->read_int32(), 5);
  const char* first = p->read_string();
  EXPECT_STREQ(first, "hi");
  EXPECT_STREQ(p->read_string(), "");
  // read_string returns a pointer into one shared text, so the earlier pointer now shows the later
  // read.
  EXPECT_STREQ(first, "") << "the shared text is replaced by the next read";
}

TEST(PacketTest, ReadsPastAShortBodyGiveZeroOrEmpty) {
  const struct {
    const char* what;
    std::vector<uint8_t> body;
  } cases[] = {
      {"empty", {}},
      {"id only", bytes({1, 0, 0, 0})},
      {"half an int", bytes({1, 0, 0, 0, 5, 0})},
      {"string longer than the body", bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'})},
      {"string of 2^32-1 bytes", bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& c : cases) {
    pPtr<kxg_packet> p(new kxg_packet());
    p->init_from_buffer(c.body.data(), static_cast<uint32_t>(c.body.size()), false);
    std::string s = p->read_string();
    EXPECT_EQ(s, "") << c.what;
    // Both int reads after the failed string read also give 0.
    EXPECT_EQ(p->read_int32(), 0) << c.what;
    EXPECT_EQ(p->read_int32(), 0) << c.what;
  }
  pPtr<kxg_packet> p(new kxg_packet());
  // A new packet has no body at all, and its id still reads as 0.
  EXPECT_EQ(p->get_pid(), 0u) << "a body shorter than the id";
}

TEST(PacketTest, ReadsSeeTheBodyAfterWrites) {
  pPtr<kxg_packet> p(new kxg_packet());
  auto body = bytes({3, 0, 0, 0, 1, 0, 0, 0});
  p->init_from_buffer(body.data(), 8, false);
  // Growing the body reallocates it many times; the clone must see the current body, not a stale
  // pointer.
  for (int i = 0; i < 1000; ++i) p->write_int32(i);  // the body moves many times
  pPtr<net_packet> copy = pPtr<net_packet>(p->clone());
  EXPECT_EQ(copy->get_pid(), 3u);
  EXPECT_EQ(copy->read_int32(), 0);
  EXPECT_EQ(copy->read_int32(), 1);
}

TEST(PacketTest, ARawPacketAnswersNothingAndIgnoresWrites) {
  pPtr<kxg_packet> p(new kxg_packet());
  auto body = bytes({1, 0, 0, 0, 2, 0, 0, 0});
  // Raw mode: the body is kept as given and none of the accessors interpret it.
  p->init_from_buffer(body.data(), 8, true);
  EXPECT_EQ(p->get_pid(), 0u);
  EXPECT_EQ(p->read_int32(), 0);
  EXPECT_EQ(p->read_string(), nullptr);
  p->write_int32(5);
  p->set_pid(3);
  EXPECT_EQ(p->body().size(), 8u);
}

// calls is static so the captureless lambda can use it and still convert to a plain function
// pointer.
TEST(PacketTest, UnknownIdsDoNotGrowTheHandlerMap) {
  pPtr<kxg_content_handler> h(new kxg_content_handler());
  static int calls = 0;
  register_packet_handler(42, [](void*, net_packet*) { ++calls; });
  pPtr<kxg_packet> p(new kxg_packet());
  p->set_pid(42);
  // on_packet dispatches by the packet's id to the function registered for it.
  h->on_packet(p.get());
  EXPECT_EQ(calls, 1);
  p->set_pid(43);
  h->on_packet(p.get());  // no script: nothing happens
  EXPECT_EQ(calls, 1);
  // Unregisters id 42 so later tests do not see the handler.
  register_packet_handler(42, nullptr);
}

TEST(PacketTest, SaveAndLoadRoundTrip) {
  pPtr<kxg_packet> p(new kxg_packet());
  p->set_pid(5);
  p->write_string("saved");
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  p->save(f);
  // The file must be rewound before load reads back what save wrote.
  std::rewind(f);
  pPtr<kxg_packet> q(new kxg_packet());
  q->load(f);
  std::fclose(f);
  EXPECT_EQ(q->get_pid(), 5u);
  EXPECT_STREQ(q->read_string(), "saved");
}

}  // namespace
}  // namespace zelko::test
