#include "foundation/io/http_transfer.h"

#include <gtest/gtest.h>

#include "support/http_peer.h"

using namespace zelko;
using zelko::test::http_peer;

TEST(HttpTransfer, RemoteFileTimeFromHead) {
  http_peer peer;
  peer.put("/d/a.png", "png", 1650000000);
  peer.put("/d/b.png", "png", 1650000000);
  peer.set("/d/b.png", R"({"no_filetime": true})");
  struct row {
    std::string url;
    uint32_t time;
  } rows[] = {
      {peer.url("/d/a.png"), 1650000000u},
      {peer.url("/d/b.png"), io::http_no_file_time},
      {peer.url("/d/missing.png"), 0u},
      {"/d/a.png", 0u},  // no scheme, no host: refused by libcurl
      {"file:///etc/hostname", 0u},
  };
  for (auto& r : rows) EXPECT_EQ(io::http_remote_file_time(r.url), r.time) << r.url;
  auto log = peer.requests("/d/a.png");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "HEAD");
}

TEST(HttpTransfer, FetchKeepsOnly200Bodies) {
  http_peer peer;
  peer.put("/d/a.txt", "hello");
  peer.put("/d/empty.txt", "");
  peer.set("/d/old.txt", R"({"redirect": "/d/a.txt"})");
  peer.set("/d/busy.txt", R"({"status": 503, "body": "busy"})");

  pPtr<pBuffer> a = io::http_fetch(peer.url("/d/a.txt"));
  ASSERT_TRUE(a);
  EXPECT_EQ(std::string(a->asStr(), a->size()), "hello");
  EXPECT_EQ(a->tell(), 0);
  pPtr<pBuffer> empty = io::http_fetch(peer.url("/d/empty.txt"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0);
  pPtr<pBuffer> moved = io::http_fetch(peer.url("/d/old.txt"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::string(moved->asStr(), moved->size()), "hello");
  EXPECT_FALSE(io::http_fetch(peer.url("/d/busy.txt")));
  EXPECT_FALSE(io::http_fetch(peer.url("/d/missing.txt")));
  EXPECT_FALSE(io::http_fetch("/d/a.txt"));
  EXPECT_FALSE(io::http_fetch("file:///etc/hostname"));
}
