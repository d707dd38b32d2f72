/*
 * Tests the I/O server, which keeps for each mount name, such as "m", an ordered list of file
 * systems. A path "m:name" is answered by the first file system in the list that has the file, and
 * a save goes to the first file system in the list that accepts it. exist answers are cached under
 * the exact text of the path, and writes, saves and removes update that cache. The same file also
 * tests the shared name check, the folder and bundle file systems, and pDBFS, which reads files
 * from the "resource" table of an SQLite database. Each test makes its own io_world, so mounts,
 * paths and cache start fresh.
 */
#include "foundation/io/io_server.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/io/bundle.h"
#include "foundation/io/dbfs.h"
#include "foundation/io/fpath.h"
#include "foundation/io/localdir.h"
#include "foundation/io/name_check.h"
#include "foundation/io/path_cache.h"
#include "foundation/io/psysio.h"
#include "io_fixture.h"
#include "support/log_capture.h"

namespace zelko::io {
namespace {

using test::io_world;
using test::log_capture;
using test::make_pdb;
using test::text_of;

// Wraps a string's bytes in a new buffer.
pPtr<pBuffer> bytes(const std::string& s) {
  return pPtr<pBuffer>(new pBuffer(s.data(), static_cast<int32_t>(s.size())));
}

// -1 when stat fails, so a missing file never matches a real time.
int64_t mtime_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// A ";"-separated list mounts each piece in turn; the count returned is how many pieces mounted,
// and their order is kept.
TEST(io_server, mount_order_and_first_hit_wins) {
  io_world w;
  w.scratch.write("a/same.txt", "from a");
  w.scratch.write("b/same.txt", "from b");
  w.scratch.write("b/only_b.txt", "b alone");
  std::string list = w.scratch.file("a") + ";" + w.scratch.file("b");
  EXPECT_EQ(w.server().mount("m", list.c_str()), 2u);
  EXPECT_EQ(w.server().mountedTexts("m"),
            (std::vector<std::string>{w.scratch.file("a"), w.scratch.file("b")}));
  // Both folders hold same.txt; the first one in the list answers.
  EXPECT_EQ(text_of(w.server().open("m:same.txt").get()), "from a");
  EXPECT_EQ(text_of(w.server().open("m:only_b.txt").get()), "b alone");
  EXPECT_FALSE(w.server().open("m:nothing.txt"));
  EXPECT_FALSE(w.server().open("unmounted:same.txt"));

  // mountFront takes the pieces in turn, each before the last, so "a;b" ends up as b then a.
  EXPECT_EQ(w.server().mountFront("f", list.c_str()), 2u);
  EXPECT_EQ(w.server().mountedTexts("f"),
            (std::vector<std::string>{w.scratch.file("b"), w.scratch.file("a")}));
  EXPECT_EQ(text_of(w.server().open("f:same.txt").get()), "from b");

  // A front mount goes before what is there already.
  std::string c = w.scratch.file("c");
  w.scratch.write("c/same.txt", "from c");
  // The front mount on "m" goes before the two folders already there.
  EXPECT_EQ(w.server().mountFront("m", c.c_str()), 1u);
  EXPECT_EQ(text_of(w.server().open("m:same.txt").get()), "from c");
}

// The middle piece cannot be made because "blocker" is a file; the two others mount and one line
// is logged.
TEST(io_server, a_bad_piece_is_logged_and_skipped) {
  io_world w;
  log_capture log;
  w.scratch.write("blocker", "a file where a folder would go");
  std::string list = w.scratch.file("x") + ";" + w.scratch.file("blocker/sub") + ";" +
                     w.scratch.file("y");
  // 3 pieces, 2 mounted.
  EXPECT_EQ(w.server().mount("m", list.c_str()), 2u);
  std::vector<std::string> lines = log.messages("io");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "mount filesystem failed:\tm -> " + w.scratch.file("blocker/sub"));
  // A folder that does not exist yet is created by the mount.
  EXPECT_TRUE(psysio::directoryExist(w.scratch.file("x").c_str()));
  // An empty middle piece fails like any bad text.
  EXPECT_EQ(w.server().mount("n", (w.scratch.file("x") + ";;").c_str()), 1u);
}

// The file's time is set to 1000000, so an exist call asking for 2000000 would fail if it reached
// the disk.
TEST(io_server, exist_caches_answers_per_text) {
  io_world w;
  w.scratch.write("d/f.txt", "1");
  std::string f = w.scratch.file("d/f.txt");
  ASSERT_EQ(psysio::setFileMTime(f.c_str(), 1000000), 0);
  w.server().mount("m", w.scratch.file("d").c_str());

  // Time 0 asks nothing of the file's age; this answer is cached under "m:f.txt".
  EXPECT_TRUE(w.server().exist("m:f.txt", 0, false));
  // Cached positive: a later, stricter time is not consulted.
  EXPECT_TRUE(w.server().exist("m:f.txt", 2000000, false));
  // Another spelling is another key, asked afresh: too old.
  EXPECT_FALSE(w.server().exist("m:/f.txt", 2000000, false));
  // Its negative entry makes open miss although the file is there.
  EXPECT_FALSE(w.server().open("m:/f.txt"));
  // The other key's positive answer still serves.
  EXPECT_EQ(text_of(w.server().open("m:f.txt").get()), "1");
  w.server().cleanAllFileCache();
  // Once the cache is emptied, "m:/f.txt" opens too.
  EXPECT_EQ(text_of(w.server().open("m:/f.txt").get()), "1");

  // An unknown mount leaves no entry.
  size_t before = path_cache_size();
  EXPECT_FALSE(w.server().exist("nomount:f.txt", 0, false));
  EXPECT_EQ(path_cache_size(), before);
}

TEST(io_server, cache_follows_files_written_by_the_engine) {
  io_world w;
  w.server().mount("m", w.scratch.file("d").c_str());
  // Caches a negative answer for late.txt.
  EXPECT_FALSE(w.server().exist("m:late.txt", 0, false));

  // Written beside the server, but through the engine's file layer.
  int32_t h = psysio::openFile(w.scratch.file("d/late.txt").c_str(), 2);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(psysio::write(h, "now", 3));
  psysio::close_file(h);
  // The earlier negative answer no longer holds after the write.
  EXPECT_TRUE(w.server().exist("m:late.txt", 0, false));
  EXPECT_EQ(text_of(w.server().open("m:late.txt").get()), "now");

  // Saved through the server.
  EXPECT_FALSE(w.server().exist("m:saved.txt", 0, false));
  // The negative answer from the exist call just before is replaced after the save.
  EXPECT_TRUE(w.server().save(bytes("s").get(), "m:saved.txt", 0));
  EXPECT_EQ(text_of(w.server().open("m:saved.txt").get()), "s");

  // Removed through the server.
  EXPECT_TRUE(w.server().exist("m:saved.txt", 0, false));
  EXPECT_TRUE(w.server().remove("m:saved.txt"));
  EXPECT_FALSE(w.server().exist("m:saved.txt", 0, false));
  // A second remove of the same file fails.
  EXPECT_FALSE(w.server().remove("m:saved.txt"));
}

// The database comes first in the list, refuses the save, and the save lands in the folder behind
// it.
TEST(io_server, save_falls_through_a_database_to_a_folder) {
  io_world w;
  make_pdb(w.bundle.file("pack.pdb"), {{"in_db.txt", "packed"}});
  EXPECT_EQ(w.server().mount("m", "bundle:pack.pdb"), 1u);
  EXPECT_EQ(w.server().mount("m", w.scratch.file("out").c_str()), 1u);
  EXPECT_TRUE(w.server().save(bytes("fresh").get(), "m:sub/new.txt", 0));
  EXPECT_EQ(w.scratch.read("out/sub/new.txt"), "fresh");
  // A miss: new.txt was saved under sub/, and text_of gives "" for null.
  EXPECT_EQ(text_of(w.server().open("m:new.txt").get()), "");
  EXPECT_EQ(text_of(w.server().open("m:sub/new.txt").get()), "fresh");
  EXPECT_EQ(text_of(w.server().open("m:in_db.txt").get()), "packed");
  // Remove is refused by the database too and reaches the folder.
  EXPECT_TRUE(w.server().remove("m:sub/new.txt"));
  // A save under a name with nothing mounted fails.
  EXPECT_FALSE(w.server().save(bytes("x").get(), "nomount:a.txt", 0));
}

// mountUpdate("script", "script") mounts the folder appdoc:tmp/script; the bundle mount added
// later goes after it.
TEST(io_server, mount_update_uses_the_documents_tmp_folder) {
  io_world w;
  w.documents.write("tmp/script/a.lua", "downloaded");
  w.bundle.write("script/a.lua", "shipped");
  w.bundle.write("script/b.lua", "shipped b");
  EXPECT_EQ(w.server().mountUpdate("script", "script"), 1u);
  EXPECT_EQ(w.server().mount("script", "bundle:script"), 1u);
  EXPECT_EQ(w.server().mountedTexts("script"),
            (std::vector<std::string>{"appdoc:tmp/script", "bundle:script"}));
  // The downloaded copy wins over the shipped one; b.lua, held only in the bundle, is found behind
  // it.
  EXPECT_EQ(text_of(w.server().open("script:a.lua").get()), "downloaded");
  EXPECT_EQ(text_of(w.server().open("script:b.lua").get()), "shipped b");
  // Saves land in the first writable file system: the downloaded folder.
  EXPECT_TRUE(w.server().save(bytes("new").get(), "script:c.lua", 0));
  EXPECT_EQ(w.documents.read("tmp/script/c.lua"), "new");

  // mountUpdateFront puts appdoc:tmp/other before the folders already mounted.
  EXPECT_EQ(w.server().mountUpdateFront("script", "other"), 1u);
  EXPECT_EQ(w.server().mountedTexts("script").front(), "appdoc:tmp/other");
  EXPECT_TRUE(w.server().unmountUpdate("script", "other"));
  EXPECT_TRUE(w.server().unmountUpdate("script", "script"));
  // With both update folders unmounted, the shipped copy answers.
  EXPECT_EQ(text_of(w.server().open("script:a.lua").get()), "shipped");
}

// The same folder is mounted twice under "m".
TEST(io_server, unmount) {
  io_world w;
  log_capture log;
  w.scratch.write("d/f.txt", "kept alive");
  std::string d = w.scratch.file("d");
  std::string list = d + ";" + d;
  EXPECT_EQ(w.server().mount("m", list.c_str()), 2u);
  EXPECT_TRUE(w.server().exist("m:f.txt", 0, false));
  // One call removes both copies: the list is empty afterwards.
  EXPECT_TRUE(w.server().unmountDevice("m", d.c_str()));
  EXPECT_TRUE(w.server().mountedTexts("m").empty());
  // The cached handle still reads through the unmounted file system.
  EXPECT_EQ(text_of(w.server().open("m:f.txt").get()), "kept alive");
  // Nothing is left to unmount; an unknown mount name and a null name also give false.
  EXPECT_FALSE(w.server().unmountDevice("m", d.c_str()));
  EXPECT_FALSE(w.server().unmountDevice("none", d.c_str()));
  EXPECT_FALSE(w.server().unmountDevice(nullptr, d.c_str()));
}

// Before a "tmp" mount, the tmp path is the plain text "tmp/".
TEST(io_server, full_and_tmp_paths) {
  io_world w;
  EXPECT_STREQ(w.server().getTmpPath().c_str(), "tmp/");
  w.scratch.write("d/a/b.lua", "x");
  w.server().mount("script", w.scratch.file("d").c_str());
  EXPECT_EQ(std::string(w.server().getFullPath("script:a/b.lua").c_str()),
            w.scratch.file("d/a/b.lua"));
  // A path with no file behind it comes back unchanged, % signs included.
  EXPECT_STREQ(w.server().getFullPath("script:%s%n missing").c_str(), "script:%s%n missing");
  w.server().mount("tmp", "appdoc:tmp");
  // With "tmp" mounted on appdoc:tmp, the tmp path becomes the Documents folder's tmp/.
  EXPECT_EQ(std::string(w.server().getTmpPath().c_str()), w.documents.file("tmp/"));
}

// A file in a folder reports its modification time; a database entry and a missing file both give
// 0.
TEST(io_server, file_time) {
  io_world w;
  w.scratch.write("d/f.txt", "1");
  ASSERT_EQ(psysio::setFileMTime(w.scratch.file("d/f.txt").c_str(), 777777), 0);
  make_pdb(w.bundle.file("p.pdb"), {{"g.txt", "2"}});
  w.server().mount("m", "bundle:p.pdb");
  w.server().mount("m", w.scratch.file("d").c_str());
  EXPECT_EQ(w.server().getFileTime("m:f.txt"), 777777);
  EXPECT_EQ(w.server().getFileTime("m:g.txt"), 0);
  EXPECT_EQ(w.server().getFileTime("m:none"), 0);
}

// Every call with a path that climbs out of the mount fails, and the file outside is neither read,
// written nor removed.
TEST(io_server, paths_that_climb_out_are_refused) {
  io_world w;
  log_capture log;
  w.scratch.write("secret.txt", "outside");
  w.scratch.write("d/in.txt", "inside");
  w.server().mount("m", w.scratch.file("d").c_str());
  EXPECT_FALSE(w.server().open("m:../secret.txt"));
  // A backslash path that climbs out is refused too.
  EXPECT_FALSE(w.server().open("m:a\\..\\..\\secret.txt"));
  EXPECT_FALSE(w.server().exist("m:../secret.txt", 0, false));
  EXPECT_FALSE(w.server().save(bytes("x").get(), "m:../evil.txt", 0));
  EXPECT_FALSE(psysio::fileExist(w.scratch.file("evil.txt").c_str()));
  EXPECT_FALSE(w.server().remove("m:../secret.txt"));
  EXPECT_EQ(w.scratch.read("secret.txt"), "outside");
  // The refused path is logged as given.
  EXPECT_TRUE(log.contains("refused path m:../secret.txt"));
  // Dots inside names are fine.
  w.scratch.write("d/..x/a..b", "dots");
  // Names such as "..x" and "a..b" are not climbs and open normally.
  EXPECT_EQ(text_of(w.server().open("m:..x/a..b").get()), "dots");
}

// The one table for every caller: archive entries, server file lists,
// script names and paths under a mount.
TEST(name_check, outside_names) {
  struct name_case {
    // A string_view, so a name with a NUL byte inside can be tested.
    std::string_view name;
    const char* refusal;  // null: safe
  } cases[] = {
      {"a/b.txt", nullptr},
      {"..x", nullptr},
      {"a..b/c", nullptr},
      {"a.b/c..d", nullptr},
      {"./x", nullptr},
      {"home/script/x.lua", nullptr},
      {"...", nullptr},
      {"", "empty name"},
      {std::string_view("a\0b", 3), "name holds a NUL byte"},
      {"/etc/passwd", "absolute name"},
      {"\\x", "backslash in name"},
      {"a\\b", "backslash in name"},
      {"a\\..\\x", "backslash in name"},
      {"C:/evil.txt", "colon in name"},
      {"tmp:x", "colon in name"},
      {"..", "\"..\" in name"},
      {"../a", "\"..\" in name"},
      {"a/../b", "\"..\" in name"},
      {"a/../../x", "\"..\" in name"},
      {"a/..", "\"..\" in name"},
      {"a//../b", "\"..\" in name"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // outside_name_refusal returns the reason text, or null for a safe name.
    const char* refusal = outside_name_refusal(c.name);
    EXPECT_STREQ(refusal, c.refusal);
    // is_safe_name takes a C string and would stop at the NUL, so names holding one are checked
    // only through outside_name_refusal.
    if (c.name.find('\0') == std::string_view::npos) {
      // For all other names the two calls agree: safe exactly when there is no refusal.
      EXPECT_EQ(is_safe_name(std::string(c.name).c_str()), c.refusal == nullptr);
    }
  }
  // A null pointer is unsafe.
  EXPECT_FALSE(is_safe_name(nullptr));
}

// ---- file system kinds ---------------------------------------------------

TEST(flocaldir, save_stamps_mtime_only_when_given) {
  // The root folder does not exist yet; save makes the folders x/y under it.
  io_world w;
  flocaldir dir;
  ASSERT_TRUE(dir.init("m", w.scratch.file("root").c_str()));
  EXPECT_TRUE(dir.save(bytes("abc").get(), "x/y/z.txt", 123456));
  // A non-zero time is set as the file's modification time.
  EXPECT_EQ(mtime_of(w.scratch.file("root/x/y/z.txt")), 123456);
  int64_t now = std::time(nullptr);
  EXPECT_TRUE(dir.save(bytes("abc").get(), "now.txt", 0));
  // Time 0 leaves the time of the write; the 5 seconds allow for a slow run.
  EXPECT_GE(mtime_of(w.scratch.file("root/now.txt")), now - 5);
  // An empty buffer writes an empty file.
  EXPECT_TRUE(dir.save(bytes("").get(), "empty.txt", 0));
  EXPECT_EQ(w.scratch.read("root/empty.txt"), "");
  // The mount name in the path ("script:") is dropped; the rest is joined to the root with "/".
  EXPECT_STREQ(dir.fullPath(fpath("script:a/b.lua")).c_str(), (w.scratch.file("root") + "/a/b.lua").c_str());
}

// A save replaces the file whole: a reader that opened the file before it
// goes on reading the bytes it opened, never the new file's start; a save
// that cannot land (the name is a folder) leaves nothing behind.
TEST(flocaldir, a_save_replaces_the_file_whole_under_its_readers) {
  // The old file is 100000 bytes, so a read that picked up the new "new" would come up short.
  io_world w;
  flocaldir dir;
  ASSERT_TRUE(dir.init("m", w.scratch.file("root").c_str()));
  const std::string old_bytes(100000, 'o');
  ASSERT_TRUE(dir.save(bytes(old_bytes).get(), "f.bin", 0));
  const std::string path = w.scratch.file("root/f.bin");
  // The reader is opened before the save.
  int32_t reader = psysio::openFile(path.c_str(), 1);
  ASSERT_NE(reader, 0);
  ASSERT_TRUE(dir.save(bytes("new").get(), "f.bin", 777));
  std::string seen(old_bytes.size(), '\0');
  // The reader gets every old byte: the save put a new file in place instead of writing into the
  // one being read.
  EXPECT_EQ(psysio::read(reader, seen.data(), static_cast<int32_t>(seen.size())),
            static_cast<int32_t>(old_bytes.size()));
  EXPECT_TRUE(seen == old_bytes) << "the reader saw \"" << seen.substr(0, 8) << "...\"";
  psysio::close_file(reader);
  EXPECT_EQ(text_of(dir.open("f.bin", 0).get()), "new");
  // The time given to the save is set on the new file.
  EXPECT_EQ(mtime_of(path), 777);

  w.scratch.write("root/sub/inner", "x");
  log_capture log;
  // "sub" is a folder holding a file, so a file cannot take its place; the save fails and is
  // logged.
  EXPECT_FALSE(dir.save(bytes("x").get(), "sub", 0));
  EXPECT_TRUE(log.contains("localdir.save write file " + w.scratch.file("root/sub") + " failed"));
  // No stray file is left in the root; f.bin is the only file listed.
  EXPECT_EQ(psysio::listFiles(w.scratch.file("root").c_str(), "*"), std::vector<std::string>{"f.bin"});
}

TEST(flocaldir, exist_wants_a_regular_file) {
  io_world w;
  w.scratch.write("root/sub/inner", "x");
  flocaldir dir;
  ASSERT_TRUE(dir.init("m", w.scratch.file("root").c_str()));
  // flocaldir answers false for a folder; only files count.
  EXPECT_FALSE(dir.exist("sub", 0, false));
  EXPECT_TRUE(dir.exist("sub/inner", 0, false));
  fbundle b;
  ASSERT_TRUE(b.init("m", "bundle:"));
  w.bundle.write("sub/inner", "x");
  // fbundle, by contrast, answers true for a folder. The file is written after init, and still
  // seen.
  EXPECT_TRUE(b.exist("sub", 0, false));
}

TEST(flocaldir, remove_reports_what_stays) {
  io_world w;
  w.scratch.write("root/t/.hidden", "x");
  w.scratch.write("root/f", "x");
  flocaldir dir;
  ASSERT_TRUE(dir.init("m", w.scratch.file("root").c_str()));
  // A folder holding a file, even a hidden one, is not removed.
  EXPECT_FALSE(dir.remove("t"));
  EXPECT_TRUE(dir.remove("f"));
  // A second remove of the same file fails.
  EXPECT_FALSE(dir.remove("f"));
}

TEST(fbundle, roots_save_and_remove) {
  io_world w;
  fbundle doc;
  // appdoc: and bundle: resolve to the Documents and bundle temporary folders; a bare "bundle:" is
  // the bundle folder itself.
  ASSERT_TRUE(doc.init("m", "appdoc:tmp/etc"));
  EXPECT_STREQ(doc.root.c_str(), w.documents.file("tmp/etc").c_str());
  fbundle whole;
  ASSERT_TRUE(whole.init("m", "bundle:"));
  EXPECT_STREQ(whole.root.c_str(), w.bundle.path().c_str());

  EXPECT_TRUE(doc.save(bytes("v1").get(), "deep/er/f.txt", 0));
  EXPECT_EQ(w.documents.read("tmp/etc/deep/er/f.txt"), "v1");
  // Unlike flocaldir, fbundle's save with time 0 sets the modification time to 0.
  EXPECT_EQ(mtime_of(w.documents.file("tmp/etc/deep/er/f.txt")), 0);
  EXPECT_TRUE(doc.save(bytes("v2").get(), "deep/er/f.txt", 4242));
  EXPECT_EQ(w.documents.read("tmp/etc/deep/er/f.txt"), "v2");
  // exist passes when the file's time is at least the one asked: 4242 passes, 4243 does not.
  EXPECT_TRUE(doc.exist("deep/er/f.txt", 4242, false));
  EXPECT_FALSE(doc.exist("deep/er/f.txt", 4243, false));
  EXPECT_EQ(text_of(doc.open("deep/er/f.txt", 0).get()), "v2");

  // A folder with everything in it, hidden files included.
  w.documents.write("tmp/etc/deep/.hidden", "h");
  // Unlike flocaldir, fbundle removes a folder with everything in it.
  EXPECT_TRUE(doc.remove("deep"));
  EXPECT_FALSE(psysio::directoryExist(w.documents.file("tmp/etc/deep").c_str()));
  EXPECT_FALSE(doc.remove("deep"));
}

TEST(fbundle, a_failed_save_is_reported) {
  io_world w;
  log_capture log;
  w.bundle.write("blocker", "a file where a folder would go");
  fbundle b;
  ASSERT_TRUE(b.init("m", "bundle:"));
  // The save fails because a file stands where its parent folder should be, and the failure is
  // logged.
  EXPECT_FALSE(b.save(bytes("x").get(), "blocker/f.txt", 0));
  EXPECT_TRUE(log.contains("create file 0"));
}

TEST(pDBFS, reads_rows_of_the_resource_table) {
  io_world w;
  // Makes the home folder exist before the database is written into it.
  w.bundle.write("home/.keep", "");
  make_pdb(w.bundle.file("home/script64.pdb"),
           {{"xv/start.lua", "print('hi')"}, {"empty.bin", ""}, {"bin", std::string("a\0b", 3)}});
  EXPECT_EQ(w.server().mount("script", "bundle:home/script64.pdb"), 1u);
  EXPECT_EQ(text_of(w.server().open("script:xv/start.lua").get()), "print('hi')");
  // The bytes after a NUL come through, so the size comes from the row, not from the text.
  EXPECT_EQ(text_of(w.server().open("script:bin").get()), std::string("a\0b", 3));
  // An empty row gives a buffer of size 0, not null.
  pPtr<pBuffer> empty = w.server().open("script:empty.bin");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0);
  // Names are matched case-sensitively.
  EXPECT_FALSE(w.server().open("script:XV/start.lua"));
  // A database entry passes exist however late the time asked.
  EXPECT_TRUE(w.server().exist("script:xv/start.lua", 2000000000, false));
  // A file in a database has no platform path, so the full path is empty.
  EXPECT_STREQ(w.server().getFullPath("script:xv/start.lua").str(), "");
  // The database takes no saves or removes.
  EXPECT_FALSE(w.server().save(bytes("x").get(), "script:new.lua", 0));
  EXPECT_FALSE(w.server().remove("script:xv/start.lua"));
}

// Checks that the SQLite library in use is a thread-safe build.
TEST(pDBFS, sqlite_is_the_thread_safe_build) { EXPECT_TRUE(sqlite_is_threadsafe()); }

TEST(pDBFS, missing_or_bad_databases_fail_the_mount) {
  io_world w;
  log_capture log;
  // A mount of a database that is not there fails; the files below show that the mount does not
  // create it.
  EXPECT_EQ(w.server().mount("s", "bundle:nothing.pdb"), 0u);
  EXPECT_EQ(w.server().mount("s", "appdoc:nothing.pdb"), 0u);
  EXPECT_EQ(w.server().mount("s", "no_prefix_nothing.pdb"), 0u);
  EXPECT_FALSE(psysio::fileExist(w.documents.file("nothing.pdb").c_str()));
  EXPECT_FALSE(psysio::fileExist(w.bundle.file("nothing.pdb").c_str()));
  w.bundle.write("junk.pdb", "this is not an sqlite database at all, not even close....");
  EXPECT_EQ(w.server().mount("s", "bundle:junk.pdb"), 0u);
  // One io line for each of the four failed mounts.
  EXPECT_EQ(log.messages("io").size(), 4u);
  // SQLite's code alone does not say which of a game's databases is junk.
  EXPECT_EQ(log.messages("_db").back(),
            "open failed 26: " + w.bundle.file("junk.pdb") + ": file is not a database\n");
  // A database given as a platform path, and one under Documents.
  make_pdb(w.scratch.file("plain.pdb"), {{"a", "1"}});
  make_pdb(w.documents.file("doc.pdb"), {{"b", "2"}});
  EXPECT_EQ(w.server().mount("s", w.scratch.file("plain.pdb").c_str()), 1u);
  EXPECT_EQ(w.server().mount("s", "appdoc:doc.pdb"), 1u);
  EXPECT_EQ(text_of(w.server().open("s:a").get()), "1");
  EXPECT_EQ(text_of(w.server().open("s:b").get()), "2");
}

// A resource database whose "resource" is not a plain table runs what the
// file says on every look-up: a recursive view never ends (the look-up held
// the main thread for good, past SIGTERM), a generated column builds its
// value on every read. Such a database is refused at the mount with one line
// naming it; a plain table with extra columns is still read.
TEST(pDBFS, a_resource_that_is_no_plain_table_is_refused_at_the_mount) {
  // Each case writes its own database with the given schema; cases with a non-empty line must be
  // refused.
  struct {
    const char* file;
    const char* schema;
    const char* line;  // after "open failed: <path>: "; empty when it mounts
  } cases[] = {
      {"view.pdb",
       "create view resource as with recursive n(x) as (select 1 union all select x + 1 from n) "
       "select 'f' || x as file_name, '' as md5, x'00' as file_data from n",
       "\"resource\" is a view, not a table"},
      {"generated.pdb",
       "create table resource (file_name varchar(260) primary key, md5 var_char(32), "
       "file_data blob as (zeroblob(100000000)))",
       "\"resource\" has the generated column file_data"},
      {"virtual.pdb", "create virtual table resource using fts4(file_name, md5, file_data)",
       "\"resource\" is a virtual table"},
      {"wider.pdb",
       "create table resource (file_name varchar(260) primary key, md5 var_char(32), file_data blob, extra int);"
       "insert into resource values ('a', '', 'bytes', 7)",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh world per case, so each database has its own bundle folder.
    io_world w;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(w.bundle.file(c.file).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    log_capture log;
    const unsigned mounted = w.server().mount("s", (std::string("bundle:") + c.file).c_str());
    // An empty line marks the case that must mount.
    if (*c.line) {
      EXPECT_EQ(mounted, 0u);
      const std::vector<std::string> lines = log.messages("_db");
      // Exactly one matching line per refused database.
      EXPECT_EQ(std::count(lines.begin(), lines.end(),
                           "open failed: " + w.bundle.file(c.file) + ": " + c.line),
                1);
    } else {
      EXPECT_EQ(mounted, 1u);
      // The extra column is ignored and file_data is read.
      EXPECT_EQ(text_of(w.server().open("s:a").get()), "bytes");
      EXPECT_TRUE(log.messages("_db").empty());
    }
  }
}

// The root page of a table or index of the SQLite file at path.
int root_page(const std::string& path, const std::string& name) {
  // Opened read-only; returns 0 when the file cannot be opened or the name is not found.
  sqlite3* db = nullptr;
  int page = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "select rootpage from sqlite_master where name = ?", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) page = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
  }
  // sqlite3_close accepts a null handle, so this runs even when the open failed.
  sqlite3_close(db);
  return page;
}

TEST(pDBFS, a_damaged_page_fails_the_read_with_a_line_naming_file_and_reason) {
  io_world w;
  make_pdb(w.bundle.file("dmg.pdb"), {{"xv/a.lua", "print(1)"}, {"xv/b.lua", "print(2)"}});
  // The rows' page is overwritten; the name index beside it stays whole, so
  // the files are still listed.
  std::string bytes = w.bundle.read("dmg.pdb");
  ASSERT_GT(bytes.size(), 100u);
  // SQLite stores the page size as a big-endian 16-bit number at bytes 16 and 17 of its header.
  const size_t page_size = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  const int rows = root_page(w.bundle.file("dmg.pdb"), "resource");
  // Page 1 holds the schema, so the table's root must be a later page.
  ASSERT_GT(rows, 1);
  ASSERT_GE(bytes.size(), rows * page_size);
  // Page numbers start at 1, so page N covers bytes (N - 1) * page_size up to N * page_size.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>((rows - 1) * page_size),
            bytes.begin() + static_cast<std::ptrdiff_t>(rows * page_size), '\xA5');
  w.bundle.write("dmg.pdb", bytes);

  log_capture log;
  // The schema on page 1 is untouched, so the mount still succeeds.
  ASSERT_EQ(w.server().mount("s", "bundle:dmg.pdb"), 1u);
  // The name index still lists the file, so exist succeeds.
  EXPECT_TRUE(w.server().exist("s:xv/a.lua", 0, false));
  // Reading the damaged row fails, and exactly one line is logged, with SQLite's code 11 and its
  // text.
  EXPECT_FALSE(w.server().open("s:xv/a.lua"));
  EXPECT_EQ(log.messages("_db"), std::vector<std::string>{w.bundle.file("dmg.pdb") +
                                                          ": read xv/a.lua failed 11: database disk image is malformed"});
  // A name the database does not hold is a plain miss, not a fault.
  log.clear();
  // A name the index does not hold logs nothing.
  EXPECT_FALSE(w.server().open("s:xv/none.lua"));
  EXPECT_TRUE(log.messages("_db").empty());
}

TEST(pDBFS, bundle_databases_are_read_only) {
  io_world w;
  make_pdb(w.bundle.file("p.pdb"), {{"a", "1"}});
  ::chmod(w.bundle.file("p.pdb").c_str(), 0444);
  std::string before = w.bundle.read("p.pdb");
  EXPECT_EQ(w.server().mount("s", "bundle:p.pdb"), 1u);
  EXPECT_EQ(text_of(w.server().open("s:a").get()), "1");
  w.server().unmountDevice("s", "bundle:p.pdb");
  // An empty database without the table cannot be given one.
  w.bundle.write("bare.pdb", "");
  // An empty file has no resource table and is refused rather than given one.
  EXPECT_EQ(w.server().mount("s", "bundle:bare.pdb"), 0u);
  EXPECT_EQ(w.bundle.read("bare.pdb"), "");
  // The read-only database is byte for byte as it was before it was mounted and read.
  EXPECT_EQ(w.bundle.read("p.pdb"), before);
}

}  // namespace
}  // namespace zelko::io
