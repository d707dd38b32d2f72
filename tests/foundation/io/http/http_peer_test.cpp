// The loopback test server itself: its switches behave as the transfer tests
// expect them to.
#include "support/http_peer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

using zelko::test::http_peer;

namespace {

// Holds the curl result, the HTTP status (0 if none arrived) and the remote file time, which keeps
// -1 when curl reports none.
struct answer {
  CURLcode rc = CURLE_OK;
  long code = 0;
  std::string body;
  long filetime = -1;
};

size_t collect(char* p, size_t s, size_t n, void* out) {
  // Taking every byte keeps the transfer going; returning fewer than s * n would make curl abort.
  static_cast<std::string*>(out)->append(p, s * n);
  return s * n;
}

answer get(const std::string& url, const char* range = nullptr, bool head = false, const char* post = nullptr) {
  answer a;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // NOSIGNAL keeps curl's timeout from using signals, which matters when several threads make
  // requests.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
  if (range) curl_easy_setopt(c, CURLOPT_RANGE, range);
  if (head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (post) curl_easy_setopt(c, CURLOPT_POSTFIELDS, post);
  a.rc = curl_easy_perform(c);
  // Status and time are read even when perform fails, so a cut transfer's partial result can still
  // be checked.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.code);
  curl_easy_getinfo(c, CURLINFO_FILETIME, &a.filetime);
  curl_easy_cleanup(c);
  return a;
}

}  // namespace

TEST(HttpPeer, RangesCutsFailuresAndLog) {
  http_peer peer;
  peer.put("/f.bin", "0123456789", 1600000000);

  auto whole = get(peer.url("/f.bin?17"));
  EXPECT_EQ(whole.code, 200);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(get(peer.url("/f.bin"), "4-").body, "456789");
  EXPECT_EQ(get(peer.url("/f.bin"), "4-").code, 206);
  // A range starting at 10 begins past the last byte of a 10-byte file, so the reply is 416.
  EXPECT_EQ(get(peer.url("/f.bin"), "10-").code, 416);
  auto head = get(peer.url("/f.bin"), nullptr, true);
  EXPECT_EQ(head.code, 200);
  EXPECT_EQ(head.filetime, 1600000000);
  EXPECT_EQ(get(peer.url("/nope")).code, 404);

  peer.set("/f.bin", R"({"ignore_range": true})");
  auto ignored = get(peer.url("/f.bin"), "4-");
  EXPECT_EQ(ignored.code, 200);
  EXPECT_EQ(ignored.body, "0123456789");

  // The peer closes the connection after 3 bytes, which curl reports as a partial file. A range
  // request from byte 3 then returns the rest.
  peer.set("/f.bin", R"({"cut_after": 3})");
  auto cut = get(peer.url("/f.bin"));
  EXPECT_EQ(cut.rc, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.body, "012");
  EXPECT_EQ(get(peer.url("/f.bin"), "3-").body, "3456789");

  // The first two requests fail with the given status and body, and the third succeeds.
  peer.set("/f.bin", R"({"fail_first": 2, "fail_status": 404, "fail_body": "gone"})");
  auto f1 = get(peer.url("/f.bin"));
  EXPECT_EQ(f1.code, 404);
  EXPECT_EQ(f1.body, "gone");
  EXPECT_EQ(get(peer.url("/f.bin")).code, 404);
  EXPECT_EQ(get(peer.url("/f.bin")).code, 200);

  peer.set("/moved", R"({"redirect": "/f.bin"})");
  // An empty switch set clears the earlier cut and failure switches, so the redirect target is
  // served plainly.
  peer.set("/f.bin", "{}");
  EXPECT_EQ(get(peer.url("/moved")).body, "0123456789");

  peer.set("/zip", R"({"name": "patch.zip", "size": 1234})");
  auto info = get(peer.url("/zip"), nullptr, false, "[\"a\",\"b\"]\n");
  EXPECT_EQ(info.code, 200);
  EXPECT_EQ(info.body, R"({"name": "patch.zip", "size": 1234})");

  auto log = peer.requests("/zip");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].body, "[\"a\",\"b\"]\n");
  // With no path, requests() gives the whole log in order. Its first entry is the "?17" request,
  // which carried no Range header and so is logged with "-".
  auto first = peer.requests().front();
  EXPECT_EQ(first.query, "17");
  EXPECT_EQ(first.range, "-");
  EXPECT_EQ(peer.requests("/f.bin")[1].range, "bytes=4-");
}
