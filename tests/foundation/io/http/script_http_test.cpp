#include "foundation/io/script_http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "foundation/io/http_transfer.h"
#include "support/http_peer.h"
#include "support/log_capture.h"

using namespace zelko;
using zelko::test::http_peer;

namespace {

std::string data() {
  const char* d = pCurlEasyGetData();
  return d ? d : "<null>";
}

class ScriptHttp : public ::testing::Test {
 protected:
  void TearDown() override { pCurlEasyCleanup(); }
  http_peer peer;
};

}  // namespace

TEST_F(ScriptHttp, BodiesAccumulateUntilCleanup) {
  peer.put("/abc", "abc");
  EXPECT_EQ(pCurlEasyPerform(), CURLE_FAILED_INIT);
  EXPECT_EQ(pCurlEasyGetData(), nullptr);
  EXPECT_EQ(pCurlEasyCode(), 0);

  pCurlEasyInit();
  EXPECT_EQ(pCurlEasyGetData(), nullptr);  // nothing received yet
  pCurlEasySetoptStr(CURLOPT_URL, peer.url("/abc").c_str());
  EXPECT_EQ(pCurlEasyPerform(), 0);
  EXPECT_EQ(data(), "abc");
  EXPECT_EQ(pCurlEasyCode(), 200);
  EXPECT_EQ(pCurlEasyPerform(), 0);
  EXPECT_EQ(data(), "abcabc");

  // A second init starts over (and frees the first handle and buffer).
  pCurlEasyInit();
  pCurlEasySetoptStr(CURLOPT_URL, peer.url("/abc").c_str());
  EXPECT_EQ(pCurlEasyPerform(), 0);
  EXPECT_EQ(data(), "abc");

  pCurlEasyCleanup();
  EXPECT_EQ(pCurlEasyPerform(), CURLE_FAILED_INIT);
  EXPECT_EQ(pCurlEasyGetData(), nullptr);
}

TEST_F(ScriptHttp, ErrorAnswersKeepTheirBody) {
  peer.set("/gone", R"({"status": 404, "body": "no such page"})");
  pCurlEasyInit();
  pCurlEasySetoptStr(CURLOPT_URL, peer.url("/gone").c_str());
  EXPECT_EQ(pCurlEasyPerform(), 0);
  EXPECT_EQ(pCurlEasyCode(), 404);
  EXPECT_EQ(data(), "no such page");
}

TEST_F(ScriptHttp, PostBodyIsCopiedAndWriteFunctionStaysOurs) {
  peer.set("/post", R"({"answer": "thanks"})");
  pCurlEasyInit();
  pCurlEasySetoptStr(CURLOPT_URL, peer.url("/post").c_str());
  pCurlEasySetoptInt(CURLOPT_POST, 1);
  {
    std::string body = "a=1&b=2";
    pCurlEasySetoptStr(CURLOPT_POSTFIELDS, body.c_str());
    body.assign(body.size(), 'X');  // the script's string is gone
  }
  pCurlEasySetoptPtr(CURLOPT_WRITEFUNCTION, nullptr);
  pCurlEasySetoptPtr(CURLOPT_WRITEDATA, nullptr);
  EXPECT_EQ(pCurlEasyPerform(), 0);
  EXPECT_EQ(data(), "thanks");
  ASSERT_EQ(peer.requests("/post").size(), 1u);
  EXPECT_EQ(peer.requests("/post")[0].body, "a=1&b=2");
}

TEST_F(ScriptHttp, OptionsOfTheWrongKindAreRefused) {
  peer.put("/abc", "abc");
  test::log_capture logs;
  pCurlEasySetoptInt(CURLOPT_URL, 5);  // no handle: nothing happens
  pCurlEasyInit();
  pCurlEasySetoptStr(CURLOPT_URL, peer.url("/abc").c_str());
  struct row {
    void (*call)();
  } refused[] = {
      {[] { pCurlEasySetoptInt(CURLOPT_URL, 12345); }},            // a number read as a text pointer
      {[] { pCurlEasySetoptInt(CURLOPT_WRITEFUNCTION, 1); }},      // a number read as code
      {[] { pCurlEasySetoptStr(CURLOPT_HTTPHEADER, "X: y"); }},    // a text read as a list
      {[] { pCurlEasySetoptStr(CURLOPT_POST, "1"); }},             // a text read as a number
      {[] { pCurlEasySetoptPtr(CURLOPT_HTTPHEADER, reinterpret_cast<void*>(16)); }},  // unpublished
  };
  for (auto& r : refused) r.call();
  EXPECT_EQ(logs.messages("curl").size(), 5u);
  EXPECT_EQ(pCurlEasyPerform(), 0);
  EXPECT_EQ(data(), "abc");
}

TEST_F(ScriptHttp, TransfersAreBoundedInTime) {
  peer.put("/slow", "late");
  peer.set("/slow", R"({"delay_ms": 3000})");
  pCurlEasyInit();
  pCurlEasySetoptStr(CURLOPT_URL, peer.url("/slow").c_str());
  pCurlEasySetoptInt(13 /* CURLOPT_TIMEOUT */, 1);
  EXPECT_EQ(pCurlEasyPerform(), CURLE_OPERATION_TIMEDOUT);
}

// The limits a handle starts with, without any option from the script.
class ScriptHttpLimits : public ScriptHttp {
 protected:
  void TearDown() override {
    setScriptHttpLimits(saved);
    ScriptHttp::TearDown();
  }
  const script_http_limits saved = scriptHttpLimits();
};

TEST_F(ScriptHttpLimits, EveryHandleStartsBounded) {
  const script_http_limits defaults;
  EXPECT_EQ(saved.connect_timeout, 5);
  EXPECT_EQ(saved.overall_timeout, 60);
  EXPECT_EQ(saved.max_body, int64_t(512) << 20);
  EXPECT_EQ(defaults.overall_timeout, saved.overall_timeout);

  // The overall limit holds although the script set none.
  peer.put("/slow", "late");
  peer.set("/slow", R"({"delay_ms": 3000})");
  setScriptHttpLimits({.connect_timeout = 5, .overall_timeout = 1, .max_body = saved.max_body});
  pCurlEasyInit();
  pCurlEasySetoptStr(CURLOPT_URL, peer.url("/slow").c_str());
  EXPECT_EQ(pCurlEasyPerform(), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(ScriptHttpLimits, BodiesAreCutAtTheCap) {
  peer.put("/fits", std::string(1000, 'a'));
  peer.put("/big", std::string(1001, 'b'));
  setScriptHttpLimits({.connect_timeout = 5, .overall_timeout = 60, .max_body = 1000});
  for (const char* path : {"/fits", "/big"}) {
    SCOPED_TRACE(path);
    pCurlEasyInit();
    pCurlEasySetoptStr(CURLOPT_URL, peer.url(path).c_str());
    const int rc = pCurlEasyPerform();
    if (std::string(path) == "/fits") {
      EXPECT_EQ(rc, CURLE_OK);
      EXPECT_EQ(data(), std::string(1000, 'a'));
    } else {
      // Refused from the announced length, or cut while writing.
      EXPECT_TRUE(rc == CURLE_FILESIZE_EXCEEDED || rc == CURLE_WRITE_ERROR) << rc;
      EXPECT_LE(std::string(pCurlEasyGetData() ? pCurlEasyGetData() : "").size(), 1000u);
    }
  }
}

TEST_F(ScriptHttp, VerificationCannotBeSwitchedOff) {
  peer.put("/abc", "abc");
  pCurlEasyInit();
  pCurlEasySetoptStr(CURLOPT_URL, peer.url("/abc").c_str());
  test::log_capture logs;
  pCurlEasySetoptInt(CURLOPT_SSL_VERIFYPEER, 0);
  pCurlEasySetoptInt(CURLOPT_SSL_VERIFYHOST, 0);
  pCurlEasySetoptInt(CURLOPT_PROXY_SSL_VERIFYPEER, 0);
  EXPECT_EQ(logs.messages("curl").size(), 3u);
  EXPECT_TRUE(logs.contains("https stays verified"));
  // Asking for verification is harmless and accepted.
  pCurlEasySetoptInt(CURLOPT_SSL_VERIFYPEER, 1);
  pCurlEasySetoptInt(CURLOPT_SSL_VERIFYHOST, 2);
  EXPECT_EQ(logs.messages("curl").size(), 3u);
  EXPECT_EQ(pCurlEasyPerform(), 0);
  EXPECT_EQ(data(), "abc");
}

// A script that follows redirects on a server that redirects in a circle
// gets an error after a bounded number of hops, not the main thread held
// until the time limit.
TEST_F(ScriptHttp, FollowedRedirectLoopsEndAfterABoundedNumberOfHops) {
  peer.set("/loop", R"({"redirect": "/loop"})");
  pCurlEasyInit();
  pCurlEasySetoptStr(CURLOPT_URL, peer.url("/loop").c_str());
  pCurlEasySetoptInt(CURLOPT_FOLLOWLOCATION, 1);
  EXPECT_EQ(pCurlEasyPerform(), CURLE_TOO_MANY_REDIRECTS);
  EXPECT_EQ(peer.requests("/loop").size(), static_cast<size_t>(io::http_max_redirects) + 1);
}
