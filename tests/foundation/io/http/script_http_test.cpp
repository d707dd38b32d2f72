#include "foundation/io/script_http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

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
