#include "foundation/io/http_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "support/hand_back.h"
#include "support/http_peer.h"
#include "support/log_capture.h"

namespace zelko::test {
namespace {

// An engine listener, as a texture is.
struct listener : pTaskEmployer {
  int calls = 0;
  pPtr<pBuffer> data;
  void dataReady(pTask*, pPtr<pBuffer> d) override {
    ++calls;
    data = d;
  }
};

std::string text(const pPtr<pBuffer>& b) { return b ? std::string(b->asStr() ? b->asStr() : "", b->size()) : "<null>"; }

class Downloader : public ::testing::Test {
 protected:
  void SetUp() override { al_init(3); }
  void TearDown() override { al_exit(); }
  http_peer peer;
};

TEST_F(Downloader, ListenerGetsTheBodyOrAnEmptyHandle) {
  peer.put("/img/a.png", "png bytes");
  peer.put("/img/empty.png", "");
  struct row {
    std::string path;
    bool has_buffer;
    std::string body;
  } rows[] = {{"/img/a.png", true, "png bytes"}, {"/img/empty.png", true, ""}, {"/img/missing.png", false, ""}};
  for (auto& r : rows) {
    listener l;
    pPtr<io::pHttpDownloader> d(new io::pHttpDownloader());
    d->setListener(&l);
    d->downloadUrl(peer.url(r.path).c_str());
    EXPECT_TRUE(d->isPending());
    ASSERT_TRUE(hand_back_until([&] { return l.calls > 0; })) << r.path;
    EXPECT_EQ(l.calls, 1);
    EXPECT_FALSE(d->isPending());
    EXPECT_EQ(static_cast<bool>(l.data), r.has_buffer) << r.path;
    if (r.has_buffer) {
      EXPECT_EQ(text(l.data), r.body);
    }
    EXPECT_EQ(d->getResult().get(), l.data.get());
    EXPECT_EQ(peer.requests(r.path).size(), 1u) << "never retried";
    d->setListener(nullptr);
  }
}

TEST_F(Downloader, TwoDownloadersFetchAtTheSameTime) {
  // The server answers only once both requests are in: one worker each.
  peer.put("/both", "together");
  peer.set("/both", R"({"together": 2})");
  listener l1, l2;
  pPtr<io::pHttpDownloader> d1(new io::pHttpDownloader()), d2(new io::pHttpDownloader());
  d1->setListener(&l1);
  d2->setListener(&l2);
  d1->downloadUrl(peer.url("/both").c_str());
  d2->downloadUrl(peer.url("/both").c_str());
  ASSERT_TRUE(hand_back_until([&] { return l1.calls && l2.calls; }));
  EXPECT_EQ(text(l1.data), "together");
  EXPECT_EQ(text(l2.data), "together");
}

TEST_F(Downloader, DestroyedOrRestartedMidTransferIsNeverCalledBack) {
  peer.put("/slow", "late");
  peer.set("/slow", R"({"delay_ms": 300})");
  listener gone;
  {
    pPtr<io::pHttpDownloader> d(new io::pHttpDownloader());
    d->setListener(&gone);
    d->downloadUrl(peer.url("/slow").c_str());
    // Wait until the transfer is under way, then drop the downloader.
    ASSERT_TRUE(hand_back_until([&] { return !peer.requests("/slow").empty() || al_heap_count() == 0; }));
  }
  ASSERT_TRUE(hand_back_until([&] { return loader_idle(); }));
  EXPECT_EQ(gone.calls, 0);

  // A second URL before the first came back: only the second is reported.
  peer.put("/fast", "fast");
  listener l;
  pPtr<io::pHttpDownloader> d(new io::pHttpDownloader());
  d->setListener(&l);
  d->downloadUrl(peer.url("/slow").c_str());
  d->downloadUrl(peer.url("/fast").c_str());
  ASSERT_TRUE(hand_back_until([&] { return loader_idle() && l.calls > 0; }));
  EXPECT_EQ(l.calls, 1);
  EXPECT_EQ(text(l.data), "fast");
  EXPECT_EQ(d->getUrl(), peer.url("/fast"));
}

// The bodies of all downloaders share one cap: a download that would take
// the total past it fails as any failed download does, while downloads that
// fit beside the others go on. Bodies are announced large and held by the
// server after their first bytes, so no test allocates more than a little.
TEST_F(Downloader, BodiesHeldTogetherStayUnderOneCap) {
  const int64_t big = int64_t{300} << 20;  // two of them pass the cap
  ASSERT_LT(big, io::pHttpDownloader::bodies_cap);
  ASSERT_GT(2 * big, io::pHttpDownloader::bodies_cap);
  peer.set("/a", "{\"generate\": " + std::to_string(big) + ", \"hold_after\": 65536}");
  peer.set("/b", "{\"generate\": " + std::to_string(big) + ", \"hold_after\": 65536}");
  peer.put("/c", "small");
  ASSERT_EQ(io::pHttpDownloader::bodiesHeld(), 0);

  listener la, lb, lc;
  pPtr<io::pHttpDownloader> a(new io::pHttpDownloader()), b(new io::pHttpDownloader()),
      c(new io::pHttpDownloader());
  a->setListener(&la);
  b->setListener(&lb);
  c->setListener(&lc);
  a->downloadUrl(peer.url("/a").c_str());
  // Charged with its announced length as soon as its body starts.
  ASSERT_TRUE(hand_back_until([&] { return io::pHttpDownloader::bodiesHeld() > big; }));

  test::log_capture logs;
  b->downloadUrl(peer.url("/b").c_str());
  c->downloadUrl(peer.url("/c").c_str());
  ASSERT_TRUE(hand_back_until([&] { return lb.calls > 0 && lc.calls > 0; }));
  EXPECT_FALSE(lb.data) << "the second large body would pass the cap";
  EXPECT_TRUE(logs.contains("would pass " + std::to_string(io::pHttpDownloader::bodies_cap) + " bytes"));
  EXPECT_EQ(text(lc.data), "small");
  EXPECT_EQ(la.calls, 0) << "the first one is still under way";

  // The server closes the first one short: it fails, and its charge is back.
  peer.release("/a");
  ASSERT_TRUE(hand_back_until([&] { return la.calls > 0; }));
  EXPECT_FALSE(la.data);
  // The small body was handed over: what c keeps is its owner's, not the
  // budget's.
  EXPECT_EQ(io::pHttpDownloader::bodiesHeld(), 0);
  EXPECT_EQ(text(c->getResult()), "small");
}

// A body is charged the bytes it holds, from its first byte until its
// hand-back, after which its downloader keeps it uncharged. A small body is
// never refused, however much the others hold; one that grows past its first
// megabyte is.
TEST_F(Downloader, ABodyIsChargedWhatItHoldsUntilItIsHandedOver) {
  const int64_t mib = int64_t{1} << 20;
  peer.set("/part", R"({"generate": 300000, "chunked": 1, "hold_after": 100000})");
  peer.set("/big", "{\"generate\": " + std::to_string(io::pHttpDownloader::bodies_cap - mib) +
                       ", \"hold_after\": 65536}");
  peer.set("/small", "{\"generate\": " + std::to_string(mib - 1) + ", \"chunked\": 1}");
  peer.set("/two", "{\"generate\": " + std::to_string(2 * mib) + ", \"chunked\": 1}");
  ASSERT_EQ(io::pHttpDownloader::bodiesHeld(), 0);

  listener lp;
  pPtr<io::pHttpDownloader> part(new io::pHttpDownloader());
  part->setListener(&lp);
  part->downloadUrl(peer.url("/part").c_str());
  ASSERT_TRUE(hand_back_until([&] { return io::pHttpDownloader::bodiesHeld() == 100001; }))
      << io::pHttpDownloader::bodiesHeld();
  peer.release("/part");  // closed short: a failure, and nothing held
  ASSERT_TRUE(hand_back_until([&] { return lp.calls > 0; }));
  EXPECT_FALSE(lp.data);
  EXPECT_EQ(io::pHttpDownloader::bodiesHeld(), 0);

  // With all but a megabyte of the cap held, eight small bodies arrive
  // beside it; a body of two megabytes does not.
  listener lb;
  pPtr<io::pHttpDownloader> big(new io::pHttpDownloader());
  big->setListener(&lb);
  big->downloadUrl(peer.url("/big").c_str());
  ASSERT_TRUE(hand_back_until([&] { return io::pHttpDownloader::bodiesHeld() > io::pHttpDownloader::bodies_cap - mib; }));
  std::vector<listener> ls(8);
  std::vector<pPtr<io::pHttpDownloader>> smalls;
  for (listener& l : ls) {
    smalls.emplace_back(new io::pHttpDownloader());
    smalls.back()->setListener(&l);
    smalls.back()->downloadUrl(peer.url("/small").c_str());
  }
  listener l2;
  pPtr<io::pHttpDownloader> two(new io::pHttpDownloader());
  two->setListener(&l2);
  two->downloadUrl(peer.url("/two").c_str());
  ASSERT_TRUE(hand_back_until([&] {
    return l2.calls > 0 && std::all_of(ls.begin(), ls.end(), [](const listener& l) { return l.calls > 0; });
  }));
  for (const listener& l : ls) {
    ASSERT_TRUE(l.data);
    EXPECT_EQ(l.data->size(), mib - 1);
  }
  EXPECT_FALSE(l2.data);
  peer.release("/big");
  ASSERT_TRUE(hand_back_until([&] { return lb.calls > 0; }));
  EXPECT_EQ(io::pHttpDownloader::bodiesHeld(), 0);
  for (auto& d : smalls) d->setListener(nullptr);
  two->setListener(nullptr);
  big->setListener(nullptr);
  part->setListener(nullptr);
}

// Bodies with and without an announced length arrive whole; one without a
// length spans several of the blocks it is gathered in.
TEST_F(Downloader, BodiesWithAndWithoutALengthArriveWhole) {
  const int64_t n = (int64_t{7} << 19) + 12345;  // 3.5 MiB and some
  std::string expected;
  expected.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) expected.push_back(static_cast<char>(i % 65536 % 256));
  peer.set("/sized", "{\"generate\": " + std::to_string(n) + "}");
  peer.set("/chunked", "{\"generate\": " + std::to_string(n) + ", \"chunked\": 1}");
  for (const char* path : {"/sized", "/chunked"}) {
    listener l;
    pPtr<io::pHttpDownloader> d(new io::pHttpDownloader());
    d->setListener(&l);
    d->downloadUrl(peer.url(path).c_str());
    ASSERT_TRUE(hand_back_until([&] { return l.calls > 0; })) << path;
    ASSERT_TRUE(l.data) << path;
    EXPECT_EQ(l.data->size(), n) << path;
    EXPECT_TRUE(text(l.data) == expected) << path;
    EXPECT_EQ(l.data->getData()[n], '\0') << path;
    d->setListener(nullptr);
  }
}

class DownloaderLua : public lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    script::registrar r(server.get());
    script::slot_function("zelko::io::pHttpDownloader")(r);
    al_init(2);
  }
  void TearDown() override {
    al_exit();
    lua_fixture::TearDown();
  }
  http_peer peer;
};

TEST_F(DownloaderLua, OnFinishReceivesTheBodyAsText) {
  peer.put("/news.txt", "hello from the server");
  std::string code =
      "local base = ...\n"
      "local D = class(zelko.io.pHttpDownloader)\n"
      "function D:onFinish(t) results[#results + 1] = t end\n"
      "results = {}\n"
      "keep = { D.new(), D.new(), zelko.io.pHttpDownloader.new() }\n"
      "keep[1]:downloadUrl(base .. '/news.txt')\n"
      "keep[2]:downloadUrl(base .. '/missing.txt')\n"
      "keep[3]:downloadUrl(base .. '/news.txt')\n";  // no onFinish: finishes silently
  ASSERT_TRUE(run("return (function(...) " + code + " end)('" + peer.url() + "')"));
  ASSERT_TRUE(hand_back_until([&] { return eval("#results") == "2" && loader_idle(); }));
  std::string a = eval("results[1]"), b = eval("results[2]");
  EXPECT_TRUE((a == "hello from the server" && b == "") || (a == "" && b == "hello from the server")) << a << "|" << b;
  EXPECT_EQ(peer.requests("/news.txt").size(), 2u);
}

// A downloader's "onFinish" may start its next download, fail, or let go of
// the downloader (also with a new download pending): each chain ends
// plainly, and a dropped downloader, once collected, is never called back.
TEST_F(DownloaderLua, OnFinishMayRestartFailOrDropItsOwnDownloader) {
  peer.put("/a.txt", "A");
  peer.put("/b.txt", "B");
  std::string code = R"(
    local base = ...
    results = {}
    local D = class(zelko.io.pHttpDownloader)
    function D:onFinish(t)
      results[#results + 1] = self.name .. "=" .. t
      self.left = self.left - 1
      if self.left > 0 then self:downloadUrl(base .. "/b.txt") end
      if self.fail then error("from onFinish") end
      if self.drop then
        keep[self.name] = nil
        collectgarbage()
        collectgarbage()
      end
    end
    local function make(name, left, fail, drop)
      local d = D.new()
      d.name, d.left, d.fail, d.drop = name, left, fail, drop
      keep[name] = d
      d:downloadUrl(base .. "/a.txt")
    end
    keep = {}
    make("chain", 3, false, false)
    make("failing", 2, true, false)
    make("dropped", 1, false, true)
    make("dropped_pending", 2, false, true)
  )";
  ASSERT_TRUE(run("return (function(...) " + code + " end)('" + peer.url() + "')"));
  // The script's collector runs between hand-backs, as it would between
  // frames: a dropped downloader goes before its pending download returns.
  ASSERT_TRUE(hand_back_until([&] {
    run("collectgarbage()");
    return eval("#results") == "7" && loader_idle();
  }));
  EXPECT_EQ(eval("#results"), "7");
  std::string all;
  for (int i = 1; i <= 7; ++i) all += eval("results[" + std::to_string(i) + "]") + ",";
  for (const char* want : {"chain=A", "chain=B", "failing=A", "failing=B", "dropped=A", "dropped_pending=A"}) {
    EXPECT_NE(all.find(want), std::string::npos) << want << " in " << all;
  }
  EXPECT_EQ(all.find("dropped_pending=B"), std::string::npos) << all;
  EXPECT_EQ(eval("tostring(keep.dropped)"), "nil");
}

}  // namespace
}  // namespace zelko::test
