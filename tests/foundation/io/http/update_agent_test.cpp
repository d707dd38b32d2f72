// The update agent against the loopback server: a whole update, resumed and
// failing transfers, archives, the split package and the start-up check.
#include "foundation/io/update_agent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_fixture.h"
#include "foundation/io/io_server.h"
#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "support/hand_back.h"
#include "support/http_peer.h"
#include "support/log_capture.h"
#include "support/zlib_text.h"
#include "zip_fixture.h"

namespace zelko::test {
namespace {

// Builds the JSON the agent reads as a version file: "1.3.0" gives
// {"version":"1.3.0","notes":"x"}.
std::string version_json(const std::string& v) { return "{\"version\":\"" + v + "\",\"notes\":\"x\"}"; }

// Filler of n bytes that varies with position, so digests and resumed ranges show misplaced bytes;
// each byte is seed plus an offset in 0..49, e.g. i = 7 gives (91 + 1) % 50 = 42.
std::string content(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 13 + i / 7) % 50);
  return s;
}

// A Lua state with pUpdateAgent registered, an io_world with bundle and documents stores, and a
// loopback peer that the agent's endpoints reach through environment variables.
class UpdateAgentTest : public lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    script::registrar r(server.get());
    script::slot_function("zelko::pUpdateAgent")(r);
    // pValue is registered only when its slot exists, and the tests that use getExpireInfo check
    // for the same slot.
    if (auto fn = script::slot_function("zelko::pValue")) fn(r);
    ::setenv("global_urlroot", peer.url("/static").c_str(), 1);
    ::setenv("global_urlzip_arch64", peer.url("/get_zip_files").c_str(), 1);
    // The root reads the bundle and tmp writes to documents. etc searches the downloaded tmp/etc
    // before the bundle's etc, so a finished update shadows the installed version and list.
    auto& io = world.server();
    io.mount("", "bundle:");
    io.mount("tmp", "appdoc:tmp");
    io.mount("etc", "appdoc:tmp/etc;bundle:etc");
    ::mkdir(world.documents.file("tmp").c_str(), 0775);
    // The installed content.
    world.bundle.write("etc/version.ini", version_json("1.2.0"));
    // The installed list holds name, number, digest entries. The update's list is compared with it
    // to decide which files expire.
    world.bundle.write("etc/files", R"([["a.lua",0,"old-a"],["b.png",0,"d-b"]])");
    al_init(1);
  }
  // The agent singleton is destroyed between tests, so each test's first instance() reads fresh
  // configuration and version files.
  void TearDown() override {
    al_exit();
    pUpdateAgent::destroyInstance();
    ::unsetenv("global_urlroot");
    ::unsetenv("global_urlzip_arch64");
    lua_fixture::TearDown();
  }

  // Starts the agent in Lua with callbacks that record what they hear.
  void start() {
    // Each callback appends its arguments joined by ":" to events, so "check:1" means
    // onCheckUpdateDone(1); the tests compare these strings.
    ASSERT_TRUE(run(R"(
      events = {}
      agent = zelko.pUpdateAgent.instance()
      local function note(...) events[#events + 1] = table.concat({...}, ":") end
      function agent:onCheckUpdateDone(code) note("check", code) end
      function agent:onUpdateFileDone(name, code) note("file", name, code) end
      function agent:onGetPatchInfo(size, ok) note("patchinfo", size, tostring(ok)) end
      function agent:onPatchDone(ok) note("patch", tostring(ok)) end
      function agent:onGetSplitPkgInfo(ok, size) note("splitinfo", tostring(ok), size) end
      function agent:onSplitPackageDownloadDone(ok) note("split", tostring(ok)) end
    )"));
  }
  // Runs a Lua statement, then hands tasks back until the n-th event came.
  std::string step(const std::string& lua, int n) {
    // Runs the statement, then hands queued tasks back until exactly n events exist, and returns
    // the n-th. An empty statement only waits for the next callback, as the patch does after
    // onGetPatchInfo.
    EXPECT_TRUE(run(lua)) << lua;
    EXPECT_TRUE(hand_back_until([&] { return eval("#events") == std::to_string(n); })) << lua;
    return eval("events[" + std::to_string(n) + "]");
  }
  // Reads relative to the documents store's tmp folder, where the tmp: mount writes.
  std::string tmp(const std::string& rel) { return world.documents.read("tmp/" + rel); }
  bool tmp_exists(const std::string& rel) {
    struct stat st;
    return ::stat(world.documents.file("tmp/" + rel).c_str(), &st) == 0;
  }
  // The new file list is served zlib-compressed as files.z, beside the plain version file.
  void serve_update(const std::string& version, const std::string& list_json) {
    peer.put("/static/etc/version.ini", version_json(version));
    peer.put("/static/etc/files.z", zlib_compress(list_json));
  }

  http_peer peer;
  io_world world;
};

// A full update: the check finds two changed digests, both files land in tmp, and only updateDone
// writes the new version and list.
TEST_F(UpdateAgentTest, WholeUpdateLeavesTheNewState) {
  const std::string a = content(5000, 'a'), c = content(700, 'c');
  // a.lua and c/c.txt get new digests while b.png keeps "d-b", so exactly those two expire.
  serve_update("1.3.0", "[[\"a.lua\",0,\"" + update::md5_hex(a.data(), a.size()) +
                            "\"],[\"b.png\",0,\"d-b\"],[\"c/c.txt\",0,\"" + update::md5_hex(c.data(), c.size()) + "\"]]");
  peer.put("/static/a.lua", a);
  peer.put("/static/c/c.txt", c);
  start();
  EXPECT_EQ(eval("agent:getClientVersion()"), "1.2.0");
  EXPECT_EQ(eval("agent:getNewestVersion()"), "nil");
  EXPECT_EQ(step("agent:checkUpdate()", 1), "check:1");
  EXPECT_EQ(eval("agent:getNewestVersion()"), "1.3.0");
  // The order of expireList is not part of the contract, hence the sort.
  auto expire = pUpdateAgent::instance()->expireList();
  std::sort(expire.begin(), expire.end());
  EXPECT_EQ(expire, (std::vector<std::string>{"a.lua", "c/c.txt"}));
  if (script::slot_function("zelko::pValue")) {
    EXPECT_EQ(eval("agent:getExpireInfo():getk('cnt'):asInt()"), "2");
  }
  EXPECT_EQ(step("agent:updateFile('a.lua')", 2), "file:a.lua:0");
  EXPECT_EQ(step("agent:updateFile('c/c.txt')", 3), "file:c/c.txt:0");
  EXPECT_EQ(tmp("a.lua"), a);
  EXPECT_EQ(tmp("c/c.txt"), c);
  EXPECT_FALSE(tmp_exists("etc/version.ini"));  // not before the scripts end the update

  ASSERT_TRUE(run("agent:updateDone()"));
  EXPECT_EQ(tmp("etc/version.ini"), version_json("1.3.0"));
  EXPECT_EQ(tmp("etc/files").substr(0, 10), "[[\"a.lua\",");
  EXPECT_EQ(eval("agent:getClientVersion()"), "1.3.0");
  EXPECT_EQ(eval("tostring(agent:isSplitPkg())"), "false");

  // The version file was fetched once, as a range from byte 0, with a query made only of digits.
  auto v = peer.requests("/static/etc/version.ini");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].range, "bytes=0-");
  EXPECT_FALSE(v[0].query.empty());
  EXPECT_EQ(v[0].query.find_first_not_of("0123456789"), std::string::npos);

  // The next start reads the downloaded state through the etc mount.
  pUpdateAgent::destroyInstance();
  // A fresh instance reads 1.3.0 and three local files through the etc mount, where tmp/etc now
  // shadows the bundle.
  EXPECT_EQ(pUpdateAgent::instance()->getClientVersion(), std::string("1.3.0"));
  EXPECT_EQ(pUpdateAgent::instance()->localFiles().size(), 3u);
}

// The check codes as asserted: 0 for the same version, 3 for a new major, and 2 when the version
// arrives but the list does not.
TEST_F(UpdateAgentTest, CheckOutcomes) {
  start();
  log_capture logs;
  serve_update("1.2.0", "[]");
  EXPECT_EQ(step("agent:checkUpdate()", 1), "check:0");
  // A second check while the first one's result is still held is only logged and refused, and
  // updateDone releases the hold.
  ASSERT_TRUE(run("agent:checkUpdate()"));  // still busy: refused
  EXPECT_TRUE(logs.contains("----------------- update is processing, return ---------------"));
  ASSERT_TRUE(run("agent:updateDone()"));
  EXPECT_FALSE(tmp_exists("etc/version.ini"));  // nothing held, nothing written

  serve_update("2.0.0", "[]");
  EXPECT_EQ(step("agent:checkUpdate()", 2), "check:3");
  ASSERT_TRUE(run("agent:updateDone()"));
  // The first check made one request and this one seven, so a failing check makes seven tries in
  // all.
  EXPECT_EQ(peer.requests("/static/etc/version.ini").size(), 1u + 7u);  // tried 1 + 6 times

  // The version file arrives but the file list does not: nothing is held.
  serve_update("1.4.0", "[]");
  // Only the list answers 404 here, so the version file alone must not be kept or written.
  peer.set("/static/etc/files.z", R"({"status": 404, "body": "no list"})");
  EXPECT_EQ(step("agent:checkUpdate()", 3), "check:2");
  ASSERT_TRUE(run("agent:updateDone()"));
  EXPECT_FALSE(tmp_exists("etc/version.ini"));
  EXPECT_EQ(eval("agent:getClientVersion()"), "1.2.0");
}

// Covers resuming after a cut, retrying after error statuses, refusing a bad digest, a missing
// file, and a name that climbs out of the root.
TEST_F(UpdateAgentTest, ResumedRetriedAndRefusedFiles) {
  const std::string big = content(20000, 'k');
  const std::string good = content(100, 'g');
  serve_update("1.3.0", "[[\"big.bin\",0,\"" + update::md5_hex(big.data(), big.size()) +
                            "\"],[\"bad.bin\",0,\"00000000000000000000000000000000\"],[\"flaky.txt\",0,\"v2\"]]");
  peer.put("/static/big.bin", big);
  // The peer cuts big.bin after 7000 bytes once, so the second try asks from 7000 and the joined
  // bytes match the listed digest.
  peer.set("/static/big.bin", R"({"cut_after": 7000})");
  peer.put("/static/bad.bin", good);
  peer.put("/static/flaky.txt", good);
  // flaky.txt answers 503 three times; the fourth try still asks from 0, because the error bodies
  // were not appended to the file.
  peer.set("/static/flaky.txt", R"({"fail_first": 3, "fail_status": 503, "fail_body": "later"})");
  start();
  EXPECT_EQ(step("agent:checkUpdate()", 1), "check:1");

  EXPECT_EQ(step("agent:updateFile('big.bin')", 2), "file:big.bin:0");
  EXPECT_EQ(tmp("big.bin"), big);
  auto tries = peer.requests("/static/big.bin");
  ASSERT_EQ(tries.size(), 2u);
  EXPECT_EQ(tries[0].range, "bytes=0-");
  EXPECT_EQ(tries[1].range, "bytes=7000-");

  EXPECT_EQ(step("agent:updateFile('flaky.txt')", 3), "file:flaky.txt:0");
  EXPECT_EQ(peer.requests("/static/flaky.txt").size(), 4u);
  EXPECT_EQ(peer.requests("/static/flaky.txt")[3].range, "bytes=0-");  // error bodies never count
  EXPECT_EQ(tmp("flaky.txt"), good);

  // bad.bin's bytes never match its listed digest, so it is reported with code 1 after all its
  // tries and nothing is saved.
  EXPECT_EQ(step("agent:updateFile('bad.bin')", 4), "file:bad.bin:1");  // digest mismatch
  EXPECT_FALSE(tmp_exists("bad.bin"));
  // Seven requests: one try plus six retries, the same count the check uses.
  EXPECT_EQ(peer.requests("/static/bad.bin").size(), 7u);

  EXPECT_EQ(step("agent:updateFile('gone.txt')", 5), "file:gone.txt:1");
  EXPECT_EQ(peer.requests("/static/gone.txt").size(), 7u);

  // A name that climbs out of the root fails at once: no request reaches the peer for it.
  EXPECT_EQ(step("agent:updateFile('../escape.txt')", 6), "file:../escape.txt:1");
  EXPECT_TRUE(peer.requests("/escape.txt").empty());
}

// A server that answers each range with a piece of the file ("206, bytes
// 0-9/1000" and ten bytes): the agent saves only the whole file, and reports
// a failure when the pieces never add up to it within its tries.
TEST_F(UpdateAgentTest, ShortRangedAnswersAreNeverSavedAsTheFile) {
  // With ten-byte pieces, w.txt of 25 bytes needs three ranged requests, from 0, 10 and 20.
  const std::string whole = content(25, 'w'), large = content(2000, 'l');
  serve_update("1.3.0", "[[\"w.txt\",0,\"v2\"],[\"l.txt\",0,\"v2\"]]");
  peer.put("/static/w.txt", whole);
  peer.put("/static/l.txt", large);
  peer.set("/static/w.txt", R"({"range_piece": 10})");
  peer.set("/static/l.txt", R"({"range_piece": 10})");
  start();
  EXPECT_EQ(step("agent:checkUpdate()", 1), "check:1");
  EXPECT_EQ(step("agent:updateFile('w.txt')", 2), "file:w.txt:0");
  EXPECT_EQ(tmp("w.txt"), whole);
  EXPECT_EQ(peer.requests("/static/w.txt").size(), 3u);

  EXPECT_EQ(step("agent:updateFile('l.txt')", 3), "file:l.txt:1");
  EXPECT_FALSE(tmp_exists("l.txt"));
  // Each of the seven tries went on from where the last one stopped.
  auto tries = peer.requests("/static/l.txt");
  // Each try of l.txt makes 16 ten-byte requests, 160 bytes. The second try starts at 160, and the
  // seventh try's last request asks from 6 * 160 + 15 * 10 = 1110.
  ASSERT_EQ(tries.size(), 7u * 16u);
  EXPECT_EQ(tries[16].range, "bytes=160-");
  EXPECT_EQ(tries.back().range, "bytes=1110-");
}

TEST_F(UpdateAgentTest, AFileThatNeverArrivesLeavesTheNextOneWhole) {
  const std::string a = content(50000, 'a'), b = content(3000, 'b');
  serve_update("1.3.0", "[[\"a.bin\",0,\"" + update::md5_hex(a.data(), a.size()) + "\"],[\"b.bin\",0,\"" +
                            update::md5_hex(b.data(), b.size()) + "\"]]");
  peer.put("/static/a.bin", a);
  // cut_times -1 cuts every answer for a.bin after 5000 bytes, so the file never completes.
  peer.set("/static/a.bin", R"({"cut_after": 5000, "cut_times": -1})");
  peer.put("/static/b.bin", b);
  start();
  EXPECT_EQ(step("agent:checkUpdate()", 1), "check:1");

  // Every try of a.bin is cut: each resumes where the last stopped, and
  // after the last one nothing is saved.
  EXPECT_EQ(step("agent:updateFile('a.bin')", 2), "file:a.bin:1");
  auto tries = peer.requests("/static/a.bin");
  // Seven tries: the first asks from 0 and the second resumes at 5000.
  ASSERT_EQ(tries.size(), 7u);
  EXPECT_EQ(tries[0].range, "bytes=0-");
  EXPECT_EQ(tries[1].range, "bytes=5000-");
  EXPECT_FALSE(tmp_exists("a.bin"));

  // The next file starts from its own first byte.
  EXPECT_EQ(step("agent:updateFile('b.bin')", 3), "file:b.bin:0");
  // b.bin is fetched with a single request from 0, so a.bin's partial offset did not carry over to
  // it.
  ASSERT_EQ(peer.requests("/static/b.bin").size(), 1u);
  EXPECT_EQ(peer.requests("/static/b.bin")[0].range, "bytes=0-");
  EXPECT_EQ(tmp("b.bin"), b);

  // Asked again once the server is whole, a.bin comes complete.
  peer.set("/static/a.bin", "{}");
  EXPECT_EQ(step("agent:updateFile('a.bin')", 4), "file:a.bin:0");
  EXPECT_EQ(tmp("a.bin"), a);
}

// Scripts ask for the next file from inside "onUpdateFileDone": the end of
// that hand-back must not wipe the progress of the transfer it started.
TEST_F(UpdateAgentTest, AFileAskedForFromTheCallbackKeepsItsProgressCount) {
  // The callback for a.bin starts b.bin and spins until the worker reports b.bin's 9000 bytes, so
  // the end of a.bin's hand-back must not zero the running count.
  const std::string a = content(3000, 'a'), b = content(9000, 'b');
  serve_update("1.3.0", "[[\"a.bin\",0,\"" + update::md5_hex(a.data(), a.size()) + "\"],[\"b.bin\",0,\"" +
                            update::md5_hex(b.data(), b.size()) + "\"]]");
  peer.put("/static/a.bin", a);
  peer.put("/static/b.bin", b);
  start();
  EXPECT_EQ(step("agent:checkUpdate()", 1), "check:1");
  ASSERT_TRUE(run(R"(
    function agent:onUpdateFileDone(name, code)
      events[#events + 1] = name .. ":" .. code .. ":" .. agent:getDownloadSize()
      if name == "a.bin" then
        agent:updateFile("b.bin")
        -- The loader's worker fetches b.bin while this hand-back still runs
        -- (bounded: the loopback transfer takes milliseconds).
        for _ = 1, 20000000 do
          if agent:getDownloadSize() == 9000 then break end
        end
        waited = agent:getDownloadSize()
      end
    end
  )"));
  // The events are the check, then a.bin:0:3000, then b.bin:0:9000.
  EXPECT_EQ(step("agent:updateFile('a.bin')", 3), "b.bin:0:9000");
  EXPECT_EQ(eval("events[2]"), "a.bin:0:3000");
  EXPECT_EQ(eval("waited"), "9000");
  EXPECT_EQ(eval("agent:getDownloadSize()"), "0") << "the hand-back of the last transfer resets the count";
  EXPECT_EQ(tmp("b.bin"), b);
}

// updateFileListJson posts the list to the zip endpoint, and onGetPatchInfo reports the size from
// the answer. The archive named in that answer then downloads and is extracted into tmp, ending in
// onPatchDone.
TEST_F(UpdateAgentTest, PatchArchives) {
  start();
  {
    zip_writer z(peer.root() + "/static/patch/p1.zip");
    z.add("home/").add("home/script/x.lua", "print(1)").add("etc/extra.json", "{}");
  }
  {
    zip_writer z(peer.root() + "/static/patch/evil.zip");
    z.add("home/script/x.lua", "overwritten").add("../../outside.txt", "x").add("home/ok.txt", "ok");
  }
  peer.set("/get_zip_files", R"({"name": "patch/p1.zip", "size": 321})");
  // Looked up before the archive arrives: the path cache holds a miss.
  EXPECT_FALSE(world.server().exist("tmp:home/script/x.lua", 0, false));
  EXPECT_FALSE(world.server().open("tmp:etc/extra.json"));
  EXPECT_EQ(step("agent:updateFileListJson('[\"home/script/x.lua\"]')", 1), "patchinfo:321:true");
  EXPECT_EQ(eval("agent:getPatchSize()"), "321");
  EXPECT_EQ(step("", 2), "patch:true");
  EXPECT_EQ(tmp("home/script/x.lua"), "print(1)");
  EXPECT_EQ(tmp("etc/extra.json"), "{}");
  // The downloaded archive itself is removed after extraction.
  EXPECT_FALSE(tmp_exists("update.zip"));
  // The posted body is the script's JSON list unchanged.
  EXPECT_EQ(peer.requests("/get_zip_files")[0].body, "[\"home/script/x.lua\"]");
  // The extracted files are found through the I/O server at once, although
  // both were missed (and the misses cached) before the extraction.
  EXPECT_TRUE(world.server().exist("tmp:home/script/x.lua", 0, false));
  EXPECT_EQ(text_of(world.server().open("tmp:etc/extra.json").get()), "{}");

  // evil.zip's second entry climbs out of tmp, so the whole patch fails.
  peer.set("/get_zip_files", R"({"name": "patch/evil.zip", "size": 5})");
  EXPECT_EQ(step("agent:updateFileListJson('[]')", 3), "patchinfo:5:true");
  EXPECT_EQ(step("", 4), "patch:false");
  // A refused entry keeps the whole archive out: the file before it keeps
  // its bytes and the one after it is not made.
  EXPECT_EQ(tmp("home/script/x.lua"), "print(1)");
  EXPECT_FALSE(tmp_exists("home/ok.txt"));
  EXPECT_FALSE(world.documents.read("../outside.txt").size());

  // A 500 from the zip endpoint reports size -1 and false.
  peer.set("/get_zip_files", R"({"status": 500, "body": "down"})");
  EXPECT_EQ(step("agent:updateFileListJson('[]')", 5), "patchinfo:-1:false");
}

// What an archive holds lands whole, or the patch fails: an entry named like
// the download itself is not removed with it, and a folder entry where a
// file stands fails the patch as a file where a folder stands does.
TEST_F(UpdateAgentTest, ArchivesNeverReportSuccessForWhatDidNotLand) {
  // A file already in tmp, so the folder entry below meets a file where it would stand.
  world.documents.write("tmp/good1.txt", "OLD");
  // files_delay lists a file, so the agent has a split package to fetch.
  world.bundle.write("etc/files_delay", R"([["big/x.png",0,"d1"]])");
  {
    zip_writer z(peer.root() + "/static/patch/named.zip");
    z.add("update.zip", "an entry named like the download").add("keep.txt", "kept");
  }
  {
    zip_writer z(peer.root() + "/static/patch/folder.zip");
    z.add("other.txt", "other").add("good1.txt/").add("after.txt", "after");
  }
  {
    zip_writer z(peer.root() + "/static/split/named.zip");
    z.add("split_pkg.zip", "an entry named like the split download").add("resource/big/x.png", "X");
  }
  start();
  // named.zip holds an entry called update.zip; it must stay after extraction while the downloaded
  // archive is removed.
  peer.set("/get_zip_files", R"({"name": "patch/named.zip", "size": 1})");
  EXPECT_EQ(step("agent:updateFileListJson('[]')", 1), "patchinfo:1:true");
  EXPECT_EQ(step("", 2), "patch:true");
  EXPECT_EQ(tmp("update.zip"), "an entry named like the download");
  EXPECT_EQ(tmp("keep.txt"), "kept");

  // folder.zip puts a folder entry where good1.txt stands, so the patch fails and none of its
  // entries land: good1.txt keeps "OLD".
  peer.set("/get_zip_files", R"({"name": "patch/folder.zip", "size": 2})");
  EXPECT_EQ(step("agent:updateFileListJson('[]')", 3), "patchinfo:2:true");
  EXPECT_EQ(step("", 4), "patch:false");
  EXPECT_EQ(tmp("good1.txt"), "OLD");
  EXPECT_FALSE(tmp_exists("other.txt"));
  EXPECT_FALSE(tmp_exists("after.txt"));

  // The split download works the same way: an entry named split_pkg.zip survives, and the
  // _split_done marker is written.
  peer.set("/get_zip_files", R"({"name": "split/named.zip", "size": 3})");
  EXPECT_EQ(step("agent:getSplitPkgInfo()", 5), "splitinfo:true:3");
  EXPECT_EQ(step("agent:downloadSplitPackage()", 6), "split:true");
  EXPECT_EQ(tmp("split_pkg.zip"), "an entry named like the split download");
  EXPECT_EQ(tmp("resource/big/x.png"), "X");
  EXPECT_EQ(tmp("_split_done"), "done");
}

// Two delayed files: isSplitPkg is true and checkSplitPkg false until the package has landed.
TEST_F(UpdateAgentTest, SplitPackage) {
  world.bundle.write("etc/files_delay", R"([["big/x.png",0,"d1"],["big/y.png",0,"d2"]])");
  {
    zip_writer z(peer.root() + "/static/split/pkg.zip");
    z.add("resource/big/x.png", "X").add("resource/big/y.png", "Y");
  }
  peer.set("/get_zip_files", R"({"name": "split/pkg.zip", "size": 2048})");
  start();
  EXPECT_EQ(eval("tostring(agent:isSplitPkg())"), "true");
  EXPECT_EQ(eval("tostring(agent:checkSplitPkg())"), "false");
  EXPECT_EQ(step("agent:getSplitPkgInfo()", 1), "splitinfo:true:2048");
  // The posted list is newline-terminated and its order is not fixed.
  std::string body = peer.requests("/get_zip_files")[0].body;
  EXPECT_TRUE(body == "[\"big/x.png\",\"big/y.png\"]\n" || body == "[\"big/y.png\",\"big/x.png\"]\n") << body;
  EXPECT_EQ(step("agent:downloadSplitPackage()", 2), "split:true");
  EXPECT_EQ(tmp("resource/big/x.png"), "X");
  EXPECT_EQ(tmp("_split_done"), "done");
  EXPECT_FALSE(tmp_exists("split_pkg.zip"));
  EXPECT_EQ(eval("tostring(agent:hasSplitPackageDownload())"), "true");
  EXPECT_EQ(eval("tostring(agent:checkSplitPkg())"), "true");
  // Answered at once, inside the call.
  ASSERT_TRUE(run("agent:getSplitPkgInfo()"));
  EXPECT_EQ(eval("events[3]"), "splitinfo:false:0");
}

// Both a file that is not an archive and an archive whose entry climbs out fail, leaving no
// marker, no archive and no escaped file.
TEST_F(UpdateAgentTest, SplitPackageThatCannotBeExtractedLeavesNoMarker) {
  world.bundle.write("etc/files_delay", R"([["big/x.png",0,"d1"]])");
  peer.put("/static/split/broken.zip", "PK not really an archive");
  {
    zip_writer z(peer.root() + "/static/split/evil.zip");
    z.add("resource/big/x.png", "X").add("../../outside.png", "x");
  }
  start();
  const char* archives[] = {"split/broken.zip", "split/evil.zip"};
  // n counts events, two for each archive.
  int n = 0;
  for (const char* archive : archives) {
    peer.set("/get_zip_files", std::string(R"({"name": ")") + archive + R"(", "size": 24})");
    EXPECT_EQ(step("agent:getSplitPkgInfo()", ++n), "splitinfo:true:24") << archive;
    EXPECT_EQ(step("agent:downloadSplitPackage()", ++n), "split:false") << archive;
    EXPECT_FALSE(tmp_exists("_split_done")) << archive;
    EXPECT_FALSE(tmp_exists("split_pkg.zip")) << archive;
    EXPECT_EQ(eval("tostring(agent:hasSplitPackageDownload())"), "false") << archive;
  }
  EXPECT_FALSE(world.documents.read("../outside.png").size());
}

// Bundled 2.0.0 over downloaded 1.9.0 wipes the downloads and uses the bundled version; 1.5.0 with
// 1.9.0 keeps them. _split_done survives in both rows.
TEST_F(UpdateAgentTest, StartUpCheckDropsOlderMajorDownloads) {
  struct row {
    const char* bundled;
    const char* downloaded;
    bool wiped;
  } rows[] = {{"2.0.0", "1.9.0", true}, {"1.5.0", "1.9.0", false}};
  for (auto& r : rows) {
    world.bundle.write("etc/version.ini", version_json(r.bundled));
    world.documents.write("tmp/etc/version.ini", version_json(r.downloaded));
    world.documents.write("tmp/home/script/a.lua", "a");
    world.documents.write("tmp/resource/r.png", "r");
    world.documents.write("tmp/_split_done", "done");
    // The file cache is cleared so the new instance does not see lookups cached in the previous
    // row.
    world.server().cleanAllFileCache();
    pUpdateAgent::destroyInstance();
    pUpdateAgent* agent = pUpdateAgent::instance();
    EXPECT_EQ(tmp_exists("home/script/a.lua"), !r.wiped) << r.bundled;
    EXPECT_EQ(tmp_exists("etc/version.ini"), !r.wiped) << r.bundled;
    EXPECT_EQ(tmp_exists("resource"), !r.wiped) << r.bundled;
    EXPECT_TRUE(tmp_exists("_split_done"));
    EXPECT_EQ(agent->getClientVersion(), std::string(r.wiped ? r.bundled : r.downloaded));
  }
}

// A version that is not a string, or a file that is not JSON, still builds the agent; the download
// is dropped as an older major is, and 1.2.0 stays in use.
TEST_F(UpdateAgentTest, BadVersionFilesReadAsNoVersion) {
  struct row {
    const char* what;
    std::string downloaded;
  } rows[] = {
      {"a number", R"({"version": 5})"},
      {"an object", R"({"version": {"major": 1}})"},
      {"not JSON", "version=1.2.0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    world.documents.write("tmp/etc/version.ini", r.downloaded);
    world.documents.write("tmp/home/script/a.lua", "a");
    world.server().cleanAllFileCache();
    pUpdateAgent::destroyInstance();
    log_capture logs;
    pUpdateAgent* agent = nullptr;
    EXPECT_NO_THROW(agent = pUpdateAgent::instance());
    ASSERT_NE(agent, nullptr);
    // Fully built: the configuration loaded, the malformed download dropped
    // as an older major is, and the installed version in use.
    EXPECT_EQ(agent->fileRoot(), peer.url("/static"));
    EXPECT_TRUE(logs.contains("version file")) << testing::PrintToString(logs.messages("update"));
    EXPECT_FALSE(tmp_exists("home/script/a.lua"));
    EXPECT_EQ(agent->getClientVersion(), std::string("1.2.0"));
    // Later calls return the same instance that was built.
    EXPECT_EQ(pUpdateAgent::instance(), agent);
  }
}

// Endpoints come from the configuration file, with the environment taking precedence over it;
// logged defaults fill in when neither gives them.
TEST_F(UpdateAgentTest, EndpointsComeFromTheApplicationsConfiguration) {
  const std::string dead = "http://127.0.0.1:9/nothing";
  world.bundle.write("etc/config.json", "{\"global\": {\"urlroot\": " + json_quote(peer.url("/static")) +
                                            ", \"urlzip_arch64\": " + json_quote(peer.url("/get_zip_files")) +
                                            ", \"urlhost\": \"updates.test\"}}");
  world.bundle.write("etc/dead.json", "{\"global\": {\"urlroot\": " + json_quote(dead) +
                                          ", \"urlzip_arch64\": " + json_quote(dead) +
                                          ", \"urlhost\": \"dead.test\"}}");
  struct row {
    const char* what;
    const char* config;  // the application's configuration file, or null for no application
    bool env;            // global_urlroot and global_urlzip_arch64 point at the peer
    std::string root, zip;
    std::vector<std::string> logged;
  } rows[] = {
      {"file", "etc:config.json", false, peer.url("/static"), peer.url("/get_zip_files"), {}},
      {"environment over the file", "etc:dead.json", true, peer.url("/static"), peer.url("/get_zip_files"), {}},
      {"no keys in the file", "etc:missing.json", false, "http://127.0.0.1:8080/static",
       "http://127.0.0.1:8080/get_zip_files",
       {"urlroot not configured: using http://127.0.0.1:8080/static",
        "urlzip_arch64 not configured: using http://127.0.0.1:8080/get_zip_files",
        "urlhost not configured: using 127.0.0.1"}},
      {"no application, environment", nullptr, true, peer.url("/static"), peer.url("/get_zip_files"),
       {"no application configuration"}},
      {"no application, nothing set", nullptr, false, "http://127.0.0.1:8080/static",
       "http://127.0.0.1:8080/get_zip_files", {"no application configuration", "urlroot not configured"}},
  };
  // Rows without env unset the variables, and each iteration sets them again at its end, so the
  // next row starts with them present.
  for (const auto& r : rows) {
    if (!r.env) {
      ::unsetenv("global_urlroot");
      ::unsetenv("global_urlzip_arch64");
    }
    // A null config stands for no application and logs "no application configuration".
    pPtr<pConfig> config;
    if (r.config) {
      config = new pConfig();
      config->setIOServer(&world.server());
      config->load(r.config);
    }
    engine_context().setConfig(config.get());
    log_capture logs;
    pUpdateAgent::destroyInstance();
    pUpdateAgent* agent = pUpdateAgent::instance();
    EXPECT_EQ(agent->fileRoot(), r.root) << r.what;
    EXPECT_EQ(agent->archiveEndpoint(), r.zip) << r.what;
    // The agent logs both endpoints in one message, which is checked for every row.
    EXPECT_TRUE(logs.contains("url root: " + r.root + "\n url zip: " + r.zip)) << r.what;
    for (const auto& line : r.logged) EXPECT_TRUE(logs.contains(line)) << r.what << ": " << line;
    // When no fallback lines are expected, no "not configured" line may appear.
    if (r.logged.empty()) {
      EXPECT_FALSE(logs.contains("not configured")) << r.what;
    }
    ::setenv("global_urlroot", peer.url("/static").c_str(), 1);
    ::setenv("global_urlzip_arch64", peer.url("/get_zip_files").c_str(), 1);
  }

  // A whole check and a patch through the endpoints of the file alone.
  ::unsetenv("global_urlroot");
  ::unsetenv("global_urlzip_arch64");
  // A whole check and patch run with the endpoints of config.json only, as the environment
  // variables are unset.
  pPtr<pConfig> config(new pConfig());
  config->setIOServer(&world.server());
  config->load("etc:config.json");
  engine_context().setConfig(config.get());
  pUpdateAgent::destroyInstance();
  serve_update("1.3.0", "[]");
  {
    zip_writer z(peer.root() + "/static/patch/p1.zip");
    z.add("home/script/x.lua", "print(1)");
  }
  peer.set("/get_zip_files", R"({"name": "patch/p1.zip", "size": 9})");
  start();
  EXPECT_EQ(step("agent:checkUpdate()", 1), "check:1");
  EXPECT_EQ(step("agent:updateFileListJson('[]')", 2), "patchinfo:9:true");
  EXPECT_EQ(step("", 3), "patch:true");
  EXPECT_EQ(tmp("home/script/x.lua"), "print(1)");
  // The list was fetched once, through the root read from the file.
  EXPECT_EQ(peer.requests("/static/etc/files.z").size(), 1u);
  // Clears the engine's config so later tests do not reach this test's pConfig.
  engine_context().setConfig(nullptr);
}

}  // namespace
}  // namespace zelko::test
