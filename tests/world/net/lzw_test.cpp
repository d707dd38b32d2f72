#include <gtest/gtest.h>

#include <string>

#include "world/net/lzw_codes.h"
#include "world/net/z.h"

namespace zelko::test {
namespace {

using net::zreader;

struct reader_guard {
  zreader r;
  reader_guard() { net::zreader_init(&r, 12); }
  ~reader_guard() { net::zreader_free(&r); }
  int feed(const std::vector<uint8_t>& b) { return net::zreader_feed(&r, b.data(), b.size()); }
  std::string message(size_t i) const {
    size_t start = i == 0 ? 0 : r.ends[i - 1];
    return std::string(r.out.begin() + static_cast<std::ptrdiff_t>(start),
                       r.out.begin() + static_cast<std::ptrdiff_t>(r.ends[i]));
  }
};

TEST(LzwTest, DecodesACodeDefinedByItself) {
  reader_guard g;
  lzw_codes c;
  c.put('A').put('B').put(258).end_block();
  EXPECT_EQ(c.bytes().size(), 6u);
  ASSERT_EQ(g.feed(c.bytes()), 1);
  EXPECT_EQ(g.message(0), "ABAB");
}

TEST(LzwTest, AMessageEndingInALaterFeedIsReportedThen) {
  reader_guard g;
  lzw_codes c;
  c.put('x').put('y').put('z').end_block().put('q').end_block();
  const auto& b = c.bytes();
  // Every split point: the message count only rises when its end arrives.
  for (size_t cut = 0; cut <= b.size(); ++cut) {
    reader_guard h;
    std::vector<uint8_t> first(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<uint8_t> rest(b.begin() + static_cast<std::ptrdiff_t>(cut), b.end());
    int n1 = h.feed(first);
    int n2 = h.feed(rest);
    ASSERT_GE(n1, 0);
    ASSERT_EQ(n2, 2) << "cut " << cut;
    EXPECT_EQ(h.message(0), "xyz");
    EXPECT_EQ(h.message(1), "q");
  }
}

TEST(LzwTest, TheDictionaryCarriesOverMessagesUntilClear) {
  reader_guard g;
  lzw_codes c;
  // Message 1 defines 258 = "ab"; message 2 uses it.
  c.put('a').put('b').end_block().put(258).put('c').end_block();
  ASSERT_EQ(g.feed(c.bytes()), 2);
  EXPECT_EQ(g.message(0), "ab");
  EXPECT_EQ(g.message(1), "abc");
  net::zreader_compact(&g.r);
  EXPECT_TRUE(g.r.out.empty());
  // CLEAR in the middle: the old entries are gone, so 259 is refused later
  // only if above next-free; after CLEAR, next-free is 257 and the code after
  // it fills the unusable 257.
  lzw_codes d;
  d.put('x').put(256).put('y').put('z').put(258).end_block();
  ASSERT_EQ(g.feed(d.bytes()), 1);
  EXPECT_EQ(g.message(0), "xyzyz");
}

TEST(LzwTest, AFullTableAddsNothingAndKeepsDecoding) {
  reader_guard g;
  lzw_codes c;
  // 'a' then 258, 259, ... each defined by itself: entry k is k-256 a's.
  c.put('a');
  size_t expect = 1;
  for (int code = 258; code < 4096; ++code) {
    c.put(code);
    expect += static_cast<size_t>(code - 256);
  }
  c.put(4095).put('b').end_block();  // the table is full: reuse works, nothing added
  expect += 4095 - 256 + 1;
  ASSERT_EQ(g.feed(c.bytes()), 1);
  EXPECT_EQ(g.r.ends[0], expect);
  EXPECT_EQ(g.r.z->next_free, 4096);
}

TEST(LzwTest, HostileStreamsAreRefusedWithoutHangOrAbort) {
  struct hostile {
    const char* what;
    std::vector<int> codes;
  };
  const hostile cases[] = {
      {"code above next-free", {'a', 300}},
      {"dictionary code first", {300}},
      {"first code CLEAR", {256, 'a'}},
      {"first code EOB", {257}},
      {"code above next-free after CLEAR", {'a', 256, 258}},
  };
  for (const auto& h : cases) {
    reader_guard g;
    lzw_codes c;
    for (int code : h.codes) c.put(code);
    c.end_block();
    EXPECT_EQ(g.feed(c.bytes()), -1) << h.what;
    std::vector<uint8_t> more{1, 2, 3};
    EXPECT_EQ(g.feed(more), -1) << h.what << ": a bad stream stays bad";
  }
}

TEST(LzwTest, MessagesBeforeABadCodeInTheSameFeedStayListed) {
  reader_guard g;
  lzw_codes c;
  c.put('k').put('e').put('y').end_block().put(256).end_block();
  EXPECT_EQ(g.feed(c.bytes()), -1);
  ASSERT_EQ(g.r.ends.size(), 1u);
  EXPECT_EQ(g.message(0), "key");
}

TEST(LzwTest, AMessageLongerThanTheLimitIsAStreamError) {
  reader_guard g;
  lzw_codes c;
  c.put('a');
  for (int code = 258; code < 4096; ++code) c.put(code);
  // Each repeat of 4095 adds 3839 bytes: past 16 MiB in about 4400 codes.
  for (int i = 0; i < 5000; ++i) c.put(4095);
  c.end_block();
  EXPECT_EQ(g.feed(c.bytes()), -1);
}

TEST(LzwTest, WidthsAboveTwelveAreRefused) {
  EXPECT_EQ(net::zopen("r", 13), nullptr);
  EXPECT_EQ(net::zopen("rw", 12), nullptr);
  EXPECT_EQ(net::zopen("x", 12), nullptr);
  net::zstate* z = net::zopen("r", 0);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->bits, 12);
  net::zclose(z);
}

}  // namespace
}  // namespace zelko::test
