#include "foundation/io/http_transfer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/io/script_http.h"
#include "foundation/io/update_transfer.h"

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

TEST(HttpTransfer, HttpsServersMustShowATrustedCertificate) {
  http_peer peer(/*tls=*/true);
  peer.put("/d/a.txt", "secret");
  const std::string url = peer.url("/d/a.txt");
  ASSERT_EQ(url.rfind("https://", 0), 0u);

  // Every transfer of the engine refuses the self-signed certificate.
  EXPECT_FALSE(io::http_fetch(url));
  EXPECT_EQ(io::http_remote_file_time(url), 0u);
  pPtr<pBuffer> partial;
  EXPECT_FALSE(update::http_get(url, partial, [](uint32_t) {}));
  EXPECT_FALSE(update::http_post(url, "[]"));
  pCurlEasyInit();
  pCurlEasySetoptStr(CURLOPT_URL, url.c_str());
  EXPECT_EQ(pCurlEasyPerform(), CURLE_PEER_FAILED_VERIFICATION);
  pCurlEasyCleanup();
  EXPECT_TRUE(peer.requests().empty());

  // The same server answers a client that trusts its certificate.
  CURL* curl = curl_easy_init();
  ASSERT_TRUE(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, peer.cert_file().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  EXPECT_EQ(code, 200);
  curl_easy_cleanup(curl);
  EXPECT_EQ(peer.requests("/d/a.txt").size(), 1u);
}

// A server that redirects in a circle, or down an endless chain of new
// addresses, is given up after a bounded number of hops, well before the
// transfer's time limit, by every transfer routine.
TEST(HttpTransfer, RedirectLoopsEndAfterABoundedNumberOfHops) {
  http_peer peer;
  peer.set("/d/loop.txt", R"({"redirect": "/d/loop.txt"})");
  peer.set("/d/u/loop.txt", R"({"redirect": "/d/u/loop.txt"})");
  peer.set("/d/p/loop.txt", R"({"redirect": "/d/p/loop.txt"})");
  EXPECT_FALSE(io::http_fetch(peer.url("/d/loop.txt")));
  pPtr<pBuffer> partial;
  EXPECT_FALSE(update::http_get(peer.url("/d/u/loop.txt"), partial, {}));
  EXPECT_FALSE(update::http_post(peer.url("/d/p/loop.txt"), "x"));
  for (const char* path : {"/d/loop.txt", "/d/u/loop.txt", "/d/p/loop.txt"}) {
    EXPECT_EQ(peer.requests(path).size(), static_cast<size_t>(io::http_max_redirects) + 1) << path;
  }
}

// Answers sent in chunks (no Content-Length) arrive whole; one whose
// connection closes before its last chunk is a failure, not a short body. The
// update agent keeps the bytes it had and resumes from them.
TEST(HttpTransfer, ChunkedAnswersArriveWholeAndCutOnesFail) {
  http_peer peer;
  std::string body(10000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
  for (const char* path : {"/d/c.bin", "/d/cut.bin", "/d/u/c.bin", "/d/u/cut.bin"}) peer.put(path, body);
  peer.set("/d/c.bin", R"({"chunked": 777})");
  peer.set("/d/cut.bin", R"({"chunked": 777, "cut_after": 5000})");
  peer.set("/d/u/c.bin", R"({"chunked": 777})");
  peer.set("/d/u/cut.bin", R"({"chunked": 777, "cut_after": 5000})");

  pPtr<pBuffer> whole = io::http_fetch(peer.url("/d/c.bin"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::string(whole->asStr(), whole->size()), body);
  EXPECT_FALSE(io::http_fetch(peer.url("/d/cut.bin")));

  pPtr<pBuffer> partial;
  pPtr<pBuffer> got = update::http_get(peer.url("/d/u/c.bin"), partial, {});
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->asStr(), got->size()), body);

  partial = nullptr;
  EXPECT_FALSE(update::http_get(peer.url("/d/u/cut.bin"), partial, {}));
  ASSERT_TRUE(partial);
  ASSERT_LE(partial->size(), 5000);
  EXPECT_EQ(std::string(partial->asStr(), partial->size()), body.substr(0, partial->size()));
  const int held = partial->size();
  // The next try asks for the rest and the file comes out whole.
  got = update::http_get(peer.url("/d/u/cut.bin"), partial, {});
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->asStr(), got->size()), body);
  auto log = peer.requests("/d/u/cut.bin");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].range, "bytes=" + std::to_string(held) + "-");
}

// A charge rises to what its body holds; each body's first
// body_budget::small_body bytes are granted whatever the others hold, and
// only the part past them can be refused. A refused body gives its whole
// charge back in the same step.
TEST(BodyBudget, ChargesGrantSmallBodiesAndRefusePastTheCap) {
  constexpr int64_t small = io::body_budget::small_body;
  io::body_budget budget(3 * small);
  io::body_charge big(&budget);
  ASSERT_TRUE(big.raise_to(3 * small));  // the whole cap
  struct row {
    int64_t to;
    bool granted;
    int64_t bytes_after;
  } rows[] = {
      {100, true, 100},              // small: granted over the cap
      {small, true, small},          // up to the first small_body bytes
      {50, true, small},             // never lowered
      {small + 1, false, 0},         // the byte past them is refused: all given back
      {50, true, 50},                // a new start is small again
  };
  io::body_charge other(&budget);
  for (const row& r : rows) {
    EXPECT_EQ(other.raise_to(r.to), r.granted) << r.to;
    EXPECT_EQ(other.bytes(), r.bytes_after) << r.to;
    EXPECT_EQ(budget.used(), 3 * small + other.bytes()) << r.to;
  }
  big.clear();
  EXPECT_TRUE(other.raise_to(2 * small));
  EXPECT_EQ(budget.used(), 2 * small);
  {
    io::body_charge gone(&budget);
    EXPECT_TRUE(gone.raise_to(small));
    EXPECT_EQ(budget.used(), 3 * small);
    EXPECT_FALSE(gone.raise_to(small + 1));  // 2 + 1 fills the cap
    EXPECT_EQ(budget.used(), 2 * small);
    EXPECT_TRUE(gone.raise_to(small));
  }
  EXPECT_EQ(budget.used(), 2 * small) << "a charge gives its bytes back when it goes";
}

// Two bodies that fit the cap alone but not together: the one refused gives
// its charge back at the moment it is refused, before its transfer ends, so
// the other goes on to its end.
TEST(BodyBudget, ARefusedBodyGivesItsChargeBackAtOnce) {
  constexpr int64_t small = io::body_budget::small_body;
  io::body_budget budget(4 * small);
  io::body_charge a(&budget), b(&budget);
  ASSERT_TRUE(a.raise_to(2 * small));
  ASSERT_TRUE(b.raise_to(2 * small));
  EXPECT_FALSE(b.raise_to(2 * small + 1));
  EXPECT_EQ(b.bytes(), 0);
  EXPECT_EQ(budget.used(), 2 * small) << "the refused body still holds its share";
  EXPECT_TRUE(a.raise_to(3 * small));
  EXPECT_TRUE(a.raise_to(4 * small));
  b.clear();  // the refused transfer's own end gives nothing back twice
  EXPECT_EQ(budget.used(), 4 * small);
}

// A fetched body is charged the bytes it holds and its NUL, with a length or
// without, small or spread over many chunks; a failed fetch leaves nothing
// charged. A large body without a length ends in one block of its own cut
// to its size.
TEST(HttpTransfer, FetchChargesTheBytesItHolds) {
  http_peer peer;
  const int64_t large = (int64_t{5} << 20) + 777;
  peer.put("/d/small.txt", "fifteen bytes!!");
  peer.set("/d/small.txt", R"({"chunked": 4})");
  peer.put("/d/sized.txt", "fifteen bytes!!");
  peer.set("/d/large", "{\"generate\": " + std::to_string(large) + ", \"chunked\": 1}");
  peer.set("/d/cut", "{\"generate\": " + std::to_string(large) + ", \"chunked\": 1, \"hold_after\": 3000000}");
  peer.release("/d/cut");
  io::body_budget budget(int64_t{64} << 20);
  struct row {
    const char* path;
    int64_t size;  // -1: the fetch fails
  } rows[] = {{"/d/small.txt", 15}, {"/d/sized.txt", 15}, {"/d/large", large}, {"/d/cut", -1}, {"/d/none", -1}};
  for (const row& r : rows) {
    io::body_charge charge(&budget);
    pPtr<pBuffer> body = io::http_fetch(peer.url(r.path), &charge);
    if (r.size < 0) {
      EXPECT_FALSE(body) << r.path;
      EXPECT_EQ(charge.bytes(), 0) << r.path;
      EXPECT_EQ(budget.used(), 0) << r.path;
      continue;
    }
    ASSERT_TRUE(body) << r.path;
    EXPECT_EQ(body->size(), r.size) << r.path;
    EXPECT_EQ(charge.bytes(), r.size + 1) << r.path;
    EXPECT_EQ(budget.used(), r.size + 1) << r.path;
    EXPECT_EQ(body->getData()[r.size], '\0') << r.path;
    if (r.size > io::body_budget::small_body) {
      EXPECT_TRUE(body->isMapped()) << r.path;
      EXPECT_LT(body->capacity() - body->size(), 4096) << r.path;
    }
  }
}

// Two bodies without a length that fit the cap alone but not together,
// arriving side by side: the one refused gives its share back as it is
// refused, so the other arrives whole (before, its next chunk found the
// budget still holding the refused body's bytes while that transfer was torn
// down, and both failed). Three rounds, each started together.
TEST(HttpTransfer, OfTwoBodiesPastTheCapTogetherOneArrivesWhole) {
  http_peer peer;
  const int64_t size = int64_t{24} << 20;
  io::body_budget budget(int64_t{32} << 20);
  for (int round = 0; round < 3; ++round) {
    peer.set("/d/big", "{\"generate\": " + std::to_string(size) + ", \"chunked\": 1, \"together\": 2}");
    struct fetch {
      pPtr<pBuffer> body;
      int64_t charged = 0;
    } got[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        io::body_charge charge(&budget);
        got[i].body = io::http_fetch(peer.url("/d/big?n=" + std::to_string(i)), &charge);
        got[i].charged = charge.bytes();
      });
    for (std::thread& t : threads) t.join();
    int whole = 0;
    for (const fetch& f : got) {
      if (!f.body) {
        EXPECT_EQ(f.charged, 0) << round;
        continue;
      }
      EXPECT_EQ(f.body->size(), size) << round;
      EXPECT_EQ(f.charged, size + 1) << round;
      whole += f.body && f.body->size() == size;
    }
    EXPECT_GE(whole, 1) << "round " << round << ": both failed";
    EXPECT_EQ(budget.used(), 0) << round;
  }
}
