// The scripts' HTTP request functions as a Lua script sees them.
#include "foundation/io/script_http.h"
#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "support/http_peer.h"

namespace zelko::test {
namespace {

// Fixture whose Lua state also has the curl globals and CURLOPT_* constants registered, plus a
// loopback http_peer that answers the script's requests.
class ScriptHttpLua : public lua_fixture {
 protected:
  // The registrar is built on the fixture's server, so lua_fixture::SetUp must run first; the two
  // slots add the pCurlEasy* functions and the CURLOPT_* names as globals.
  void SetUp() override {
    lua_fixture::SetUp();
    script::registrar r(server.get());
    script::slot_function("globals.curl")(r);
    script::slot_function("constants.curlopt")(r);
  }
  // The curl handle and its body buffer live outside the Lua state, so they are cleaned up before
  // the base teardown and no test hands a handle to the next.
  void TearDown() override {
    pCurlEasyCleanup();
    lua_fixture::TearDown();
  }
  http_peer peer;
};

TEST_F(ScriptHttpLua, RequestFromLua) {
  peer.put("/abc", "abc");
  peer.set("/post", R"({"answer": "posted"})");
  peer.set("/gone", R"({"status": 404, "body": "missing page"})");
  // A nil write function still leaves the received body in pCurlEasyGetData, and collectgarbage
  // checks that the POST fields survive after the script's string can be collected.
  std::string code = R"(
    local base = ...
    assert(pCurlEasyPerform() == 2, "perform before init")
    assert(pCurlEasyGetData() == nil)
    pCurlEasyInit()
    pCurlEasySetoptStr(CURLOPT_URL, base .. "/abc")
    pCurlEasySetoptInt(CURLOPT_CONNECTTIMEOUT, 5)
    pCurlEasySetoptPtr(CURLOPT_WRITEFUNCTION, nil)
    assert(pCurlEasyPerform() == 0)
    assert(pCurlEasyGetData() == "abc", pCurlEasyGetData())
    assert(pCurlEasyCode() == 200)
    assert(pCurlEasyPerform() == 0)
    assert(pCurlEasyGetData() == "abcabc")
    pCurlEasyCleanup()
    assert(pCurlEasyPerform() == 2, "perform after cleanup")

    pCurlEasyInit()
    pCurlEasySetoptStr(CURLOPT_URL, base .. "/post")
    pCurlEasySetoptInt(CURLOPT_POST, 1)
    pCurlEasySetoptStr(CURLOPT_POSTFIELDS, string.format("id=%d&name=%s", 7, "zed"))
    collectgarbage()
    assert(pCurlEasyPerform() == 0)
    assert(pCurlEasyGetData() == "posted")

    pCurlEasyInit()
    pCurlEasySetoptStr(CURLOPT_URL, base .. "/gone")
    assert(pCurlEasyPerform() == 0)
    assert(pCurlEasyCode() == 404)
    assert(pCurlEasyGetData() == "missing page")
    pCurlEasyCleanup()
  )";
  // The script is wrapped in a varargs function called with the peer's base URL, so `local base =
  // ...` receives it and base .. "/abc" names the peer's path.
  std::string chunk = "return (function(...) " + code + " end)('" + peer.url() + "')";
  ASSERT_TRUE(run(chunk));
  // Exactly one POST reached the peer, and its body is the formatted "id=7&name=zed".
  auto posts = peer.requests("/post");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, "id=7&name=zed");
}

// The constants carry libcurl's own option numbers, so a script's option value reaches curl
// unchanged.
TEST_F(ScriptHttpLua, ConstantsAreLibcurlOptionNumbers) {
  EXPECT_EQ(eval("CURLOPT_URL"), "10002");
  EXPECT_EQ(eval("CURLOPT_WRITEFUNCTION"), "20011");
  EXPECT_EQ(eval("CURLOPT_FRESH_CONNECT"), "74");
  EXPECT_EQ(eval("type(pCurlEasyInit)"), "function");
}

}  // namespace
}  // namespace zelko::test
