/*
 * Tests an HTTP-backed filesystem mounted in an I/O server, against a loopback peer that logs
 * every request. The fixture points the filesystem's static base URL at the peer and mounts "tmp"
 * on a document folder and "web" on the httpfs scheme. Without an I/O server handle, each open
 * makes a HEAD and a GET. With the handle, a fetched file is stored under "tmp" with the remote
 * file time, and it is reused until the remote time is newer. The base URL and the I/O server
 * handle are static, so every test must clear them on teardown.
 */
#include "foundation/io/http_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/buffer.h"
#include "foundation/io/fpath.h"
#include "foundation/io/io_server.h"
#include "foundation/io/io_fixture.h"
#include "support/http_peer.h"

using namespace zelko;
using zelko::test::http_peer;

namespace {

class HttpFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    io::pHttpFS::setBaseUrl(peer.url().c_str());
    ::mkdir(world.documents.file("tmp").c_str(), 0775);
    ASSERT_EQ(world.server().mount("tmp", "appdoc:tmp"), 1u);
    ASSERT_EQ(world.server().mount("web", "httpfs:assets"), 1u);
  }
  // Both settings outlive each filesystem, so they must be cleared here. Otherwise a handle set in
  // one test would make the next test's opens store copies.
  void TearDown() override {
    io::pHttpFS::setBaseUrl("");
    io::pHttpFS::setIOServer(nullptr);
  }
  size_t count(const std::string& method, const std::string& path) {
    // Each matching request adds one, since the bool comparison converts to 0 or 1.
    size_t n = 0;
    for (auto& r : peer.requests(path)) n += r.method == method;
    return n;
  }
  long mtime(const char* path) {
    struct stat st;
    // Gives -1 when the stored copy is absent, so it never equals a real file time.
    if (::stat(world.server().getFullPath(path).c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_mtime);
  }
  // A missing file reads as empty text here, which is why the missing-file case also checks the
  // open result itself.
  std::string open(const char* path) { return test::text_of(world.server().open(path).get()); }

  http_peer peer;
  // Declared after the peer, so the world is destroyed before the peer.
  test::io_world world;
};

TEST_F(HttpFsTest, MountingContactsNobodyAndExistTrustsTheTime) {
  EXPECT_TRUE(peer.requests().empty());
  pPtr<io::pHttpFS> fs(new io::pHttpFS());
  EXPECT_TRUE(fs->init("web", "httpfs:assets/ui"));
  EXPECT_STREQ(fs->root.c_str(), "assets/ui");
  // With no check, exist answers from the time argument alone: zero gives false and nonzero gives
  // true, and no request is sent.
  EXPECT_FALSE(fs->exist("a.png", 0, false));
  EXPECT_TRUE(fs->exist("a.png", 1, false));
  EXPECT_FALSE(fs->exist("a.png", 0, true));  // no I/O server handle
  EXPECT_STREQ(fs->fullPath(io::fpath("web:x/a.png")).c_str(), "assets/ui/x/a.png");
  pPtr<pBuffer> b(new pBuffer("x", 1));
  EXPECT_FALSE(fs->save(b.get(), "a.png", 0));
  EXPECT_FALSE(fs->remove("a.png"));
  EXPECT_TRUE(peer.requests().empty());
}

// A '%' in the mounted folder or in a file name is text, never a format;
// an empty folder leaves the paths rooted at "/".
TEST_F(HttpFsTest, NamesWithPercentSignsAndAnEmptyFolderStayPlainText) {
  pPtr<io::pHttpFS> fs(new io::pHttpFS());
  EXPECT_TRUE(fs->init("web", "httpfs:a%s%d"));
  EXPECT_STREQ(fs->root.c_str(), "a%s%d");
  // The root and the name are joined as text, and no percent sequence is expanded.
  EXPECT_STREQ(fs->fullPath(io::fpath("web:%s%n.png")).c_str(), "a%s%d/%s%n.png");

  io::pHttpFS::setIOServer(&world.server());
  pPtr<io::pHttpFS> bare(new io::pHttpFS());
  EXPECT_TRUE(bare->init("web", "httpfs:"));
  EXPECT_STREQ(bare->fullPath(io::fpath("web:a.png")).c_str(), "/a.png");
  EXPECT_FALSE(bare->exist("a.png", 0, true));
}

TEST_F(HttpFsTest, WithoutTheHandleEveryOpenFetches) {
  peer.put("/assets/a.txt", "alpha", 1600000000);
  EXPECT_EQ(open("web:a.txt"), "alpha");
  EXPECT_EQ(open("web:a.txt"), "alpha");
  // Nothing is stored without the handle, so each of the two opens costs one HEAD and one GET.
  EXPECT_EQ(count("HEAD", "/assets/a.txt"), 2u);
  EXPECT_EQ(count("GET", "/assets/a.txt"), 2u);
  EXPECT_FALSE(world.server().exist("tmp:assets/a.txt", 0, true));
  EXPECT_EQ(open("web:missing.txt"), "");
  EXPECT_FALSE(world.server().open("web:missing.txt"));
}

TEST_F(HttpFsTest, CopyIsStoredAndReusedWhileNotOlder) {
  io::pHttpFS::setIOServer(&world.server());
  peer.put("/assets/a.txt", "first", 1600000000);
  EXPECT_EQ(open("web:a.txt"), "first");
  EXPECT_EQ(mtime("tmp:assets/a.txt"), 1600000000);
  EXPECT_EQ(test::text_of(world.server().open("tmp:assets/a.txt").get()), "first");

  // The HEAD shows the remote time is no newer than the stored copy's, so no second GET is made.
  EXPECT_EQ(open("web:a.txt"), "first");  // one HEAD, no GET
  EXPECT_EQ(count("HEAD", "/assets/a.txt"), 2u);
  EXPECT_EQ(count("GET", "/assets/a.txt"), 1u);

  // A newer remote file is fetched again, even though the path cache already
  // answered for the copy.
  EXPECT_TRUE(world.server().exist("tmp:assets/a.txt", 0, true));
  // A later remote time makes the stored copy stale, even though the path cache already knows the
  // copy exists.
  peer.put("/assets/a.txt", "second", 1700000000);
  EXPECT_EQ(open("web:a.txt"), "second");
  EXPECT_EQ(count("GET", "/assets/a.txt"), 2u);
  EXPECT_EQ(mtime("tmp:assets/a.txt"), 1700000000);

  // exist with check asks the stored copy.
  pPtr<io::pHttpFS> fs(new io::pHttpFS());
  fs->init("web", "httpfs:assets");
  EXPECT_TRUE(fs->exist("a.txt", 0, true));
}

TEST_F(HttpFsTest, FailuresGiveNull) {
  io::pHttpFS::setIOServer(&world.server());
  // A 503 reply with a body still gives a null result; its body is never handed over.
  peer.set("/assets/busy.txt", R"({"status": 503, "body": "busy"})");
  EXPECT_FALSE(world.server().open("web:busy.txt"));
  EXPECT_FALSE(world.server().open("web:nothing.txt"));
  // Without a base URL the request names no host: libcurl refuses it.
  peer.put("/assets/a.txt", "alpha", 1600000000);
  io::pHttpFS::setBaseUrl("");
  EXPECT_FALSE(world.server().open("web:a.txt"));
  EXPECT_TRUE(peer.requests("/assets/a.txt").empty());
}

}  // namespace
