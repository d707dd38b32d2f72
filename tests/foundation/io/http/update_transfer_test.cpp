/*
 * Tests update::http_get and update::http_post against http_peer, a local test server whose
 * behaviour is set per path by a JSON text (cut transfers, ignored ranges, failing answers, short
 * ranges, redirects, set statuses). http_get returns the whole body or null, and keeps a partial
 * buffer through a reference between calls: a cut transfer leaves the bytes received there, the
 * next call asks for the rest with a Range header, and a complete file clears it. Each test reads
 * the peer's request log to check the ranges asked for and the statuses answered. A progress
 * callback, when given, receives running byte counts.
 */
#include "foundation/io/update_transfer.h"

#include <gtest/gtest.h>

#include "support/http_peer.h"
#include "support/log_capture.h"

using namespace zelko;
using zelko::test::http_peer;

namespace {

// Shows a null buffer as "<null>", so a failed transfer prints differently from an empty body.
std::string text(const pPtr<pBuffer>& b) { return b ? std::string(b->getData() ? b->getData() : "", b->size()) : "<null>"; }

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // Each byte depends on its offset, so bytes joined at a wrong offset would not compare equal to
  // the body.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

}  // namespace

// The peer cuts the 1000-byte body after 300 bytes; the second call must fetch only the remaining
// 700.
TEST(UpdateTransfer, CutTransferResumesWithItsRange) {
  http_peer peer;
  const std::string body = pattern(1000);
  peer.put("/static/big.bin", body);
  peer.set("/static/big.bin", R"({"cut_after": 300})");
  pPtr<pBuffer> partial;
  std::vector<uint32_t> seen;
  auto progress = [&](uint32_t n) { seen.push_back(n); };

  // A cut transfer returns null but leaves its 300 bytes in partial; the last progress count is
  // 300.
  EXPECT_FALSE(update::http_get(peer.url("/static/big.bin?1"), partial, progress));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->size(), 300);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 300u);

  // The query differs from the first call's, so the resumed transfer does not depend on the URL
  // being the same.
  pPtr<pBuffer> got = update::http_get(peer.url("/static/big.bin?2"), partial, progress);
  ASSERT_TRUE(got);
  EXPECT_FALSE(partial);
  // The read position of the returned buffer is 0, ready for a reader.
  EXPECT_EQ(got->tell(), 0);
  EXPECT_EQ(text(got), body);
  // The count covers the bytes kept from the first try, so it ends at 1000, not 700.
  EXPECT_EQ(seen.back(), 1000u);

  auto log = peer.requests("/static/big.bin");
  ASSERT_EQ(log.size(), 2u);
  // The first request also carries a range, from byte 0.
  EXPECT_EQ(log[0].range, "bytes=0-");
  EXPECT_EQ(log[1].range, "bytes=300-");
  EXPECT_EQ(log[1].status, 206);
}

// The peer cuts at 250 and then answers every range with the whole file and status 200.
TEST(UpdateTransfer, ServerIgnoringRangesRestartsTheFile) {
  http_peer peer;
  const std::string body = pattern(800);
  peer.put("/f", body);
  peer.set("/f", R"({"cut_after": 250, "ignore_range": true})");
  pPtr<pBuffer> partial;
  // A null progress callback is allowed.
  EXPECT_FALSE(update::http_get(peer.url("/f"), partial, nullptr));
  EXPECT_EQ(partial->size(), 250);
  pPtr<pBuffer> got = update::http_get(peer.url("/f"), partial, nullptr);
  EXPECT_EQ(text(got), body);  // not 250 stale bytes followed by the whole file
  EXPECT_EQ(peer.requests("/f")[1].status, 200);
}

// The first two answers are 503 with a body; that body must not be taken as file bytes.
TEST(UpdateTransfer, ErrorBodiesNeverJoinTheFile) {
  http_peer peer;
  peer.put("/f", "the real content");
  peer.set("/f", R"({"fail_first": 2, "fail_status": 503, "fail_body": "busy, try later"})");
  test::log_capture logs;
  pPtr<pBuffer> partial;
  EXPECT_FALSE(update::http_get(peer.url("/f"), partial, nullptr));
  EXPECT_FALSE(update::http_get(peer.url("/f"), partial, nullptr));
  // After two failures, partial is null or empty.
  EXPECT_FALSE(partial && partial->size() > 0);
  EXPECT_EQ(text(update::http_get(peer.url("/f"), partial, nullptr)), "the real content");
  auto log = peer.requests("/f");
  ASSERT_EQ(log.size(), 3u);
  // With nothing kept, the third request asks again from byte 0.
  EXPECT_EQ(log[2].range, "bytes=0-");
  auto io = logs.messages("io");
  // The io log names the status and the range asked for.
  EXPECT_NE(std::find_if(io.begin(), io.end(), [](auto& m) { return m.find("rep_code=503, range=0-") != std::string::npos; }),
            io.end());
}

TEST(UpdateTransfer, RangeBeyondTheFileStartsOver) {
  http_peer peer;
  peer.put("/f", "short");
  // A kept buffer of 100 bytes, more than the 5-byte file, moved to its end.
  pPtr<pBuffer> partial(new pBuffer(std::string(100, 'x').data(), 100));
  partial->seek(0, 2);
  // The request draws a 416 from the peer; the call fails and drops the kept bytes, so partial is
  // null.
  EXPECT_FALSE(update::http_get(peer.url("/f"), partial, nullptr));
  EXPECT_FALSE(partial);
  // The next call starts from nothing and gets the whole file.
  EXPECT_EQ(text(update::http_get(peer.url("/f"), partial, nullptr)), "short");
  EXPECT_EQ(peer.requests("/f")[0].status, 416);
}

// An empty file gives a buffer of size 0, not null, so an empty body is told apart from a failure.
TEST(UpdateTransfer, EmptyFileRedirectAndMissingFile) {
  http_peer peer;
  peer.put("/empty", "");
  peer.put("/target", "moved here");
  peer.set("/old", R"({"redirect": "/target"})");
  pPtr<pBuffer> partial;
  pPtr<pBuffer> empty = update::http_get(peer.url("/empty"), partial, nullptr);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0);
  // The redirect from /old is followed to /target.
  EXPECT_EQ(text(update::http_get(peer.url("/old"), partial, nullptr)), "moved here");
  EXPECT_FALSE(update::http_get(peer.url("/missing"), partial, nullptr));
  EXPECT_FALSE(partial && partial->size() > 0);
  // Nothing listens there: a failure, never a hang.
  EXPECT_FALSE(update::http_get("http://127.0.0.1:1/x", partial, nullptr));
}

// The peer answers a set JSON text; the post must return it whole with its read position at 0.
TEST(UpdateTransfer, PostAnswersOnlyOn200) {
  http_peer peer;
  peer.set("/get_zip_files", R"({"name": "patch/p1.zip", "size": 4096})");
  std::string body = "[\"a.lua\",\"b.png\"]\n";
  pPtr<pBuffer> answer = update::http_post(peer.url("/get_zip_files"), body.c_str());
  EXPECT_EQ(text(answer), R"({"name": "patch/p1.zip", "size": 4096})");
  EXPECT_EQ(answer->tell(), 0);
  auto log = peer.requests("/get_zip_files");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  // The request body reaches the peer unchanged.
  EXPECT_EQ(log[0].body, body);
  peer.set("/get_zip_files", R"({"status": 500, "body": "oops"})");
  // A set status of 500 gives null although the answer has a body.
  EXPECT_FALSE(update::http_post(peer.url("/get_zip_files"), "x"));
  EXPECT_FALSE(update::http_post(peer.url("/nothing"), "x"));
}

// A 206 may carry less than the rest of the file ("bytes 0-9/1000"): that is
// a piece of the file, never the file. The transfer asks for the rest; a
// server that keeps sending pieces fails the try with the pieces kept.
TEST(UpdateTransfer, ShortRangesAreContinuedNeverTakenForTheFile) {
  // Each range answer carries 10 bytes. For the 25-byte file that takes three requests; the
  // 1000-byte file is cut short after 16 answers.
  http_peer peer;
  const std::string small = pattern(25), large = pattern(1000);
  peer.put("/small", small);
  peer.put("/large", large);
  peer.set("/small", R"({"range_piece": 10})");
  peer.set("/large", R"({"range_piece": 10})");

  pPtr<pBuffer> partial;
  EXPECT_EQ(text(update::http_get(peer.url("/small"), partial, nullptr)), small);
  EXPECT_FALSE(partial);
  std::vector<std::string> ranges;
  for (auto& r : peer.requests("/small")) ranges.push_back(r.range);
  // Each request starts where the bytes received so far end: 0, 10, then 20 for the last 5 bytes.
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-", "bytes=10-", "bytes=20-"}));

  test::log_capture logs;
  EXPECT_FALSE(update::http_get(peer.url("/large"), partial, nullptr));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->size(), 160);  // 16 answers of 10 bytes, kept for the next try
  EXPECT_EQ(std::string(partial->getData(), 160), large.substr(0, 160));
  EXPECT_TRUE(logs.contains("(the answer covers bytes 0-9 of 1000)"));
  // The 16th and last request of the try asked from byte 150.
  EXPECT_EQ(peer.requests("/large").back().range, "bytes=150-");
  // The next try goes on from there.
  peer.set("/large", "{}");
  EXPECT_EQ(text(update::http_get(peer.url("/large"), partial, nullptr)), large);
  // The new try asks from byte 160, right after the kept bytes.
  EXPECT_EQ(peer.requests("/large").back().range, "bytes=160-");
}
