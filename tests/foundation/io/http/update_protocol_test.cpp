/*
 * Tests the update protocol helpers: the version check that marks a client expired, up to date or
 * needing an update; the list of files to fetch again; the file URL; zlib inflation; MD5 digest
 * checks; name safety; and extraction of a zip into a folder. The extraction tests share
 * UnzipTest, whose temporary folder holds the archives and a destination at inner/dest/ made in
 * SetUp. Each test writes its archive with zip_writer inside its own braces, so the writer's
 * destructor closes the archive before unzip_to_dir opens it. Results are judged by the return
 * code (0 or -1), by lines logged on the "update" channel, and by the whole tree of the temporary
 * folder.
 */
#include "foundation/io/update_protocol.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/zlib_text.h"
#include "zip_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace zelko;

namespace {

// The three answers a client can get: expired when the major check fails, otherwise needed or
// up_to_date as needs_update says.
enum outcome { expired, up_to_date, needed };

// Folds the two library calls into one answer, in a fixed order: is_major_not_older is asked
// first, so a pair it rejects, such as "2.0.0" against "1.9.9", is expired although the server is
// also newer; needs_update decides only the pairs that pass.
outcome check(const std::string& server, const std::string& current) {
  if (!update::is_major_not_older(server, current)) return expired;
  return update::needs_update(server, current) ? needed : up_to_date;
}

}  // namespace

TEST(UpdateVersion, ComparisonTable) {
  struct row {
    const char* server;
    const char* current;
    outcome want;
  } rows[] = {
      {"1.3.0", "1.2.9", needed},      {"1.2.9", "1.3.0", up_to_date}, {"1.2.4", "1.2.4", up_to_date},
      {"1.2.5", "1.2.4", needed},      {"2.0.0", "1.9.9", expired},    {"1.0.0", "2.0.0", up_to_date},
      {"1.2", "1.2.0", expired},       {"1.2.0", "", expired},         {"1.2.3.4", "1.2.3.9", up_to_date},
      {"1.2.3rc", "1.2.3", up_to_date}, {"1.2.4rc", "1.2.3", needed},   {"1.x.0", "1.0.0", up_to_date},
      {"1..1", "1.0.0", needed},
  };
  // The message names the failing pair, since the table alone would not show which row broke.
  for (auto& r : rows) EXPECT_EQ(check(r.server, r.current), r.want) << r.server << " vs " << r.current;
}

// version_fields keeps at most three dot-separated fields and reads each as atoi does: leading
// digits, 0 when there are none. So "3rc.x." gives 3 and 0, with no field after the final dot, and
// "" gives no fields.
TEST(UpdateVersion, FieldsReadLikeAtoi) {
  EXPECT_EQ(update::version_fields("1.2.3.4"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(update::version_fields("3rc.x."), (std::vector<int>{3, 0}));
  EXPECT_TRUE(update::version_fields("").empty());
}

// expire_list names every server file that is absent locally or whose digest text differs; the
// comparison is case-sensitive, so "D2" against "d2" counts as changed. A name held only locally
// ("d") is not listed.
TEST(UpdateFileList, ExpireListTakesNewAndChangedNames) {
  update::file_map server{{"a", "d1"}, {"b", "D2"}, {"c", "d3"}, {"e", "d5x"}};
  update::file_map local{{"a", "d1"}, {"b", "d2"}, {"d", "d4"}, {"e", "d5"}};
  auto got = update::expire_list(server, local);
  // The order of the result is not fixed, so it is sorted before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"b", "c", "e"}));
  // An empty server list asks for nothing, whatever is held locally.
  EXPECT_TRUE(update::expire_list({}, local).empty());
}

TEST(UpdateFileList, FileUrlCarriesTheTime) {
  // The URL is the base, a slash, the path, then "?" and the time, so each time value gives a
  // different URL for the same file.
  EXPECT_EQ(update::make_file_url("http://h/static", "etc/files.z", 1700000000),
            "http://h/static/etc/files.z?1700000000");
}

// The body is 200000 bytes repeating the 11 characters of the literal; i % 11 walks every
// character of it. The empty string must also survive a round trip.
TEST(UpdateInflate, RoundTripAndErrors) {
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>("[\"a\",0,\"x\"]"[i % 11]);
  EXPECT_EQ(inflate_string(test::zlib_compress(big)), big);
  EXPECT_EQ(inflate_string(test::zlib_compress("")), "");

  // Three inputs that must fail: nothing at all, bytes that are no zlib stream, and the first half
  // of a valid stream.
  std::string z = test::zlib_compress(big);
  struct bad {
    std::string input;
  } cases[] = {{""}, {"not zlib at all"}, {z.substr(0, z.size() / 2)}};
  for (auto& c : cases) {
    try {
      inflate_string(c.input);
      // Reached only when inflate_string returned instead of throwing.
      ADD_FAILURE() << "no exception for " << c.input.size() << " bytes";
    } catch (const std::runtime_error& e) {
      // rfind with position 0 returns 0 only when the message starts with the prefix, so this
      // checks a prefix, not a substring.
      EXPECT_EQ(std::string(e.what()).rfind("Exception during zlib decompression: (", 0), 0u) << e.what();
    }
  }
}

// body_matches_digest compares only when the digest looks like an MD5; other digests are accepted
// without checking the body.
TEST(UpdateDigest, Md5CheckedOnlyForMd5Digests) {
  const std::string body = "hello world";
  const std::string md5 = "5eb63bbbe01eeed093cb22bb8f5acdc3";
  // md5_hex returns lowercase hex, the form used for the first row.
  EXPECT_EQ(update::md5_hex(body.data(), body.size()), md5);
  struct row {
    std::string digest;
    bool accepted;
  } rows[] = {{md5, true},
              {"5EB63BBBE01EEED093CB22BB8F5ACDC3", true},
              {"00000000000000000000000000000000", false},
              {"v1", true},
              {"", true},
              {"5eb63bbbe01eeed093cb22bb8f5acdcz", true}};
  // Rows show the comparison ignores case ("5EB6..." passes), and that a 32-character digest
  // holding a non-hex "z" is accepted unchecked, like the short "v1".
  for (auto& r : rows)
    EXPECT_EQ(update::body_matches_digest(body.data(), body.size(), r.digest), r.accepted) << r.digest;
}

// Names are refused when empty, absolute, holding a ".." component, a backslash or a colon; dots
// inside a component ("c..d") and a leading "./" are allowed.
TEST(UpdateNames, SafeRelativeNames) {
  struct row {
    const char* name;
    bool safe;
  } rows[] = {{"etc/files", true},       {"a.b/c..d", true}, {"", false},          {"/etc/passwd", false},
              {"../x", false},           {"a/../../x", false}, {"a/..", false},    {"a\\..\\x", false},
              {"tmp:x", false},          {"./x", true},     {"home/script/x.lua", true}};
  for (auto& r : rows) EXPECT_EQ(update::is_safe_relative_name(r.name), r.safe) << r.name;
}

// Each test gets a fresh temporary folder; every path the tests check is relative to it.
class UnzipTest : public ::testing::Test {
 protected:
  test::temp_dir dir;
  // The trailing slash lets tests append entry names directly, as in dest() + "a/b".
  std::string dest() const { return dir.file("inner/dest/"); }
  // The destination exists before each test, so an empty destination after a failed extraction
  // shows that nothing landed.
  void SetUp() override { fs::create_directories(dest()); }
};

// Covers a folder entry, a file whose parent folders have no entries of their own, and a
// 20000-byte file.
TEST_F(UnzipTest, FoldersAndFiles) {
  std::string zip = dir.file("a.zip");
  {
    // add returns the writer, so entries chain; the folder entry "a/b/" carries no data.
    test::zip_writer w(zip);
    w.add("a/b/").add("x/y/c.txt", "see").add("top.txt", std::string(20000, 'z'));
  }
  ASSERT_EQ(unzip_to_dir(zip.c_str(), dest().c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dest() + "a/b"));
  EXPECT_EQ(dir.read("inner/dest/x/y/c.txt"), "see");
  EXPECT_EQ(dir.read("inner/dest/top.txt"), std::string(20000, 'z'));
  // A second extraction overwrites.
  {
    // A new writer recreates the archive, so this second archive holds only the new top.txt.
    test::zip_writer w(zip);
    w.add("top.txt", "new");
  }
  // The file from the first extraction is replaced, not kept.
  ASSERT_EQ(unzip_to_dir(zip.c_str(), dest().c_str()), 0);
  EXPECT_EQ(dir.read("inner/dest/top.txt"), "new");
}

// An empty archive extracts to nothing and succeeds; a missing file and a file that only starts
// like a zip both fail with -1.
TEST_F(UnzipTest, EmptyArchiveSucceedsMissingFails) {
  std::string zip = dir.file("empty.zip");
  { test::zip_writer w(zip); }
  EXPECT_EQ(unzip_to_dir(zip.c_str(), dest().c_str()), 0);
  EXPECT_TRUE(fs::is_empty(dest()));
  EXPECT_EQ(unzip_to_dir(dir.file("missing.zip").c_str(), dest().c_str()), -1);
  dir.write("junk.zip", "PK not really");
  EXPECT_EQ(unzip_to_dir(dir.file("junk.zip").c_str(), dest().c_str()), -1);
}

// Seven entries that must be refused are mixed with one sound entry; the whole archive fails and
// even good.txt is not written.
TEST_F(UnzipTest, HostileEntriesLandNowhere) {
  std::string zip = dir.file("evil.zip");
  {
    test::zip_writer w(zip);
    w.add("../evil1.txt", "x")
        .add("a/../../evil2.txt", "x")
        .add("/tmp/zelko-evil3.txt", "x")
        .add("..\\evil4.txt", "x")
        .add("C:/evil5.txt", "x")
        .add("link", "/etc/passwd", true)
        .add(std::string(600, 'n'), "x")
        .add("good.txt", "fine");
  }
  // Captures log lines from here until the end of the test.
  test::log_capture logs;
  // The symbolic link is refused although its target lies outside the archive and never gets read.
  EXPECT_EQ(unzip_to_dir(zip.c_str(), dest().c_str()), -1);
  // Nothing was written, the sound entry neither, and nothing appeared
  // around the destination.
  std::vector<std::string> found;
  // The walk lists folders as well as files, so a stray empty folder would also show.
  for (auto& e : fs::recursive_directory_iterator(dir.path()))
    found.push_back(fs::relative(e.path(), dir.path()).string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"evil.zip", "inner", "inner/dest"}));
  // The absolute entry is checked at its absolute path too, outside the temporary folder.
  EXPECT_FALSE(fs::exists("/tmp/zelko-evil3.txt"));
  // Seven lines, one per refused entry; the sound entry logs nothing.
  EXPECT_EQ(logs.messages("update").size(), 7u);
  EXPECT_TRUE(logs.contains("refused entry \"link\": symbolic link"));
}

// Every file under the test folder, relative, sorted.
std::vector<std::string> tree_of(const test::temp_dir& dir) {
  std::vector<std::string> found;
  // Folders are listed too, so a leftover staging folder or an empty folder made by a failed
  // extraction would show.
  for (auto& e : fs::recursive_directory_iterator(dir.path()))
    found.push_back(fs::relative(e.path(), dir.path()).string());
  std::sort(found.begin(), found.end());
  return found;
}

// Each case breaks a size limit and must leave the destination empty, including the small entry
// placed before the large one.
TEST_F(UnzipTest, ArchivesOverTheLimitsWriteNothing) {
  struct bomb_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    unzip_limits limits;
    const char* logged;
  } cases[] = {
      {"64 MiB of zeros at the default limits",
       {{"small.txt", "fine"}, {"zeros.bin", std::string(64u << 20, '\0')}},
       {},
       "\"zeros.bin\" inflates"},
      {"an entry over the entry limit",
       {{"small.txt", "fine"}, {"big.txt", std::string(2000, 'b')}},
       {.entry_bytes = 1000},
       "\"big.txt\" declares 2000 bytes, over the limit of 1000"},
      {"entries over the archive limit",
       {{"a.txt", std::string(900, 'a')}, {"b.txt", std::string(900, 'b')}},
       {.total_bytes = 1500},
       "more than the limit of 1500 bytes"},
  };
  // bomb.zip is rewritten for each case; the destination must stay empty after every case for the
  // next one to be judged.
  for (const bomb_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string zip = dir.file("bomb.zip");
    {
      test::zip_writer w(zip);
      // Case one holds 64u << 20 = 67108864 zero bytes, refused at the default limits; case three
      // holds 900 + 900 = 1800 bytes against a total of 1500.
      for (auto& [name, data] : c.entries) w.add(name, data);
    }
    test::log_capture logs;
    // The limits come from designated initializers, so each case sets one field and leaves the
    // others at their defaults.
    EXPECT_EQ(unzip_to_dir(zip.c_str(), dest().c_str(), c.limits), -1);
    EXPECT_TRUE(fs::is_empty(dest()));
    // On failure the captured lines are printed, so a changed message text is easy to spot.
    EXPECT_TRUE(logs.contains(c.logged)) << testing::PrintToString(logs.messages("update"));
  }
  // Within the limits the same kind of archive extracts.
  const std::string zip = dir.file("fine.zip");
  {
    test::zip_writer w(zip);
    w.add("a.txt", std::string(900, 'a'));
  }
  // One 900-byte entry stays under the 1500-byte total, so the same limit lets it through.
  EXPECT_EQ(unzip_to_dir(zip.c_str(), dest().c_str(), {.total_bytes = 1500}), 0);
  EXPECT_EQ(dir.read("inner/dest/a.txt"), std::string(900, 'a'));
}

TEST_F(UnzipTest, AFailedEntryLeavesEarlierFilesAsTheyWere) {
  dir.write("inner/dest/first.txt", "old");
  const std::string zip = dir.file("bad.zip");
  {
    test::zip_writer w(zip);
    w.add("first.txt", "new").add("second.txt", "second");
  }
  // Break the second entry's checksum, in its local header and in the
  // central directory alike: only inflating it shows the mismatch.
  std::string bytes = dir.read("bad.zip");
  // The search resumes 4 bytes past the first signature, so this finds the second local header,
  // the one of second.txt.
  const size_t local = bytes.find("PK\3\4", bytes.find("PK\3\4") + 4);
  const size_t central = bytes.find("PK\1\2", bytes.find("PK\1\2") + 4);
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // In a local header the CRC-32 starts at offset 14; in a central directory record it starts at
  // offset 16. Both copies are changed alike so they still agree and only the inflated bytes
  // disagree with them.
  bytes[local + 14] = static_cast<char>(bytes[local + 14] ^ 0x55);
  bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x55);
  dir.write("bad.zip", bytes);

  test::log_capture logs;
  EXPECT_EQ(unzip_to_dir(zip.c_str(), dest().c_str()), -1);
  // Caught when the entry is closed (CRC) or while inflating it.
  EXPECT_TRUE(logs.contains("entry \"second.txt\" failed")) << testing::PrintToString(logs.messages("update"));
  // The sound first entry was not applied either, since the archive as a whole failed.
  EXPECT_EQ(dir.read("inner/dest/first.txt"), "old");
  // No staging file or folder is left behind.
  EXPECT_EQ(tree_of(dir), (std::vector<std::string>{"bad.zip", "inner", "inner/dest",
                                                     "inner/dest/first.txt"}));
}

namespace {

// Flips the stored CRC of the zip's entry number index (0-based), in its
// local header and in the central directory alike: only inflating the entry
// shows the mismatch.
void break_crc(std::string& bytes, int index) {
  // Finds the index-th occurrence of magic: index 0 is the first match, and each step resumes 4
  // bytes past the last one. A missing occurrence stays npos.
  auto nth = [&](const std::string& magic) {
    size_t at = bytes.find(magic);
    for (int i = 0; i < index && at != std::string::npos; ++i) at = bytes.find(magic, at + 4);
    return at;
  };
  const size_t local = nth(std::string("PK\3\4", 4));
  const size_t central = nth(std::string("PK\1\2", 4));
  // ASSERT works here because the function returns void; a failure ends only this helper, and the
  // caller goes on.
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // The same offsets as above: the CRC at 14 in the local header and at 16 in the central record.
  bytes[local + 14] = static_cast<char>(bytes[local + 14] ^ 0x55);
  bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x55);
}

}  // namespace

// An archive lands whole or not at all: a refused or failed entry anywhere,
// or a file that cannot take its place, leaves the destination exactly as it
// was: no file replaced or added, no folder made, no staging left.
TEST_F(UnzipTest, AnArchiveWithABadEntryAnywhereLandsNothing) {
  // Enough ".." steps to climb from the destination to the root, so a lapse would write
  // /tmp/zelko-escaped.txt.
  const std::string escape = "../../../../../../../tmp/zelko-escaped.txt";
  struct entry {
    std::string name;
    std::string data;
  };
  struct bad_case {
    const char* what;
    std::vector<entry> entries;
    // Indexed like break_crc: 0 is the first entry.
    int broken;  // entry whose CRC is broken, or -1
    const char* logged;
  } cases[] = {
      {"refused entry first",
       {{escape, "x"}, {"good1.txt", "NEW"}, {"new/deep/good2.txt", "two"}},
       -1,
       "refused entry"},
      {"refused entry in the middle",
       {{"good1.txt", "NEW"}, {escape, "x"}, {"new/deep/good2.txt", "two"}},
       -1,
       "refused entry"},
      {"refused entry last",
       {{"good1.txt", "NEW"}, {"new/deep/good2.txt", "two"}, {escape, "x"}},
       -1,
       "refused entry"},
      {"failed entry after others",
       {{"good1.txt", "NEW"}, {"new/deep/good2.txt", "two"}, {"new/three.txt", "three"}},
       2,
       "entry \"new/three.txt\" failed"},
      {"a file, then a file under it", {{"good1.txt", "NEW"}, {"x", "file"}, {"x/y.txt", "under"}}, -1,
       "\"x\" is a folder"},
      {"a file under a name, then the name as a file",
       {{"good1.txt", "NEW"}, {"x/y.txt", "under"}, {"x", "file"}},
       -1,
       "\"x\" is a folder"},
      {"a folder where a file should go", {{"good1.txt", "NEW"}, {"old/", ""}, {"old", "file"}}, -1,
       "\"old\" is a folder"},
      {"a folder entry where a file stands",
       {{"new/deep/good2.txt", "two"}, {"good1.txt/", ""}, {"new/three.txt", "three"}},
       -1,
       "entry \"good1.txt/\" failed: no folder can be made there (a file stands there)"},
      {"a folder entry under a file", {{"new/deep/good2.txt", "two"}, {"good1.txt/sub/", ""}}, -1,
       "entry \"good1.txt/sub/\" failed: no folder can be made there"},
  };
  // Each case starts from the same destination: good1.txt holding "OLD" and keep/kept.txt; the
  // checks below require it byte for byte afterwards.
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    fs::create_directories(dest());
    dir.write("inner/dest/good1.txt", "OLD");
    dir.write("inner/dest/keep/kept.txt", "kept");
    const std::string zip = dir.file("bad.zip");
    {
      test::zip_writer w(zip);
      for (const entry& e : c.entries) w.add(e.name, e.data);
    }
    // The checksum is broken only after the writer has closed the archive, so the written bytes
    // are patched on disk.
    if (c.broken >= 0) {
      std::string bytes = dir.read("bad.zip");
      break_crc(bytes, c.broken);
      dir.write("bad.zip", bytes);
    }
    test::log_capture logs;
    EXPECT_EQ(unzip_to_dir(zip.c_str(), dest().c_str()), -1);
    EXPECT_TRUE(logs.contains(c.logged)) << testing::PrintToString(logs.messages("update"));
    // good1.txt, which every archive tries to replace with "NEW", still holds "OLD"; and
    // "new/deep" is never made.
    EXPECT_EQ(dir.read("inner/dest/good1.txt"), "OLD");
    EXPECT_EQ(tree_of(dir), (std::vector<std::string>{"bad.zip", "inner", "inner/dest", "inner/dest/good1.txt",
                                                       "inner/dest/keep", "inner/dest/keep/kept.txt"}));
    // Checked for every case, not only those that hold the escaping entry.
    EXPECT_FALSE(fs::exists("/tmp/zelko-escaped.txt"));
  }
}

// A downloaded archive sits in the folder it extracts into: removed as it
// is opened, it never takes an entry of its own name with it.
TEST_F(UnzipTest, ARemovedArchiveLeavesRoomForAnEntryOfItsName) {
  // The archive lies inside the destination, under the same name as one of its entries.
  const std::string zip = dest() + "update.zip";
  {
    test::zip_writer w(zip);
    w.add("update.zip", "an entry, not the archive").add("keep.txt", "kept");
  }
  // The fourth argument asks for the archive to be removed; the limits are left at their defaults
  // with {}.
  ASSERT_EQ(unzip_to_dir(zip.c_str(), dest().c_str(), {}, true), 0);
  EXPECT_EQ(dir.read("inner/dest/update.zip"), "an entry, not the archive");
  EXPECT_EQ(dir.read("inner/dest/keep.txt"), "kept");
  // Removed whatever the outcome, also when it is no archive at all.
  dir.write("inner/dest/junk.zip", "PK not really");
  // This archive fails to open, and the file is still gone afterwards.
  EXPECT_EQ(unzip_to_dir(dir.file("inner/dest/junk.zip").c_str(), dest().c_str(), {}, true), -1);
  EXPECT_FALSE(fs::exists(dir.file("inner/dest/junk.zip")));
}

// good1.txt is given twice and the extraction must still succeed, with the later bytes kept.
TEST_F(UnzipTest, AGoodArchiveLandsWholeAndLeavesNoStaging) {
  dir.write("inner/dest/good1.txt", "OLD");
  const std::string zip = dir.file("good.zip");
  {
    test::zip_writer w(zip);
    // A name given twice lands with its later bytes.
    w.add("good1.txt", "first").add("new/").add("new/deep/good2.txt", "two").add("good1.txt", "NEW");
  }
  // The existing "OLD" is replaced by the last copy of the entry, not the first.
  ASSERT_EQ(unzip_to_dir(zip.c_str(), dest().c_str()), 0);
  EXPECT_EQ(dir.read("inner/dest/good1.txt"), "NEW");
  EXPECT_EQ(dir.read("inner/dest/new/deep/good2.txt"), "two");
  // The tree is exactly the archive plus the extracted entries: no staging file or folder remains.
  EXPECT_EQ(tree_of(dir), (std::vector<std::string>{"good.zip", "inner", "inner/dest", "inner/dest/good1.txt",
                                                     "inner/dest/new", "inner/dest/new/deep",
                                                     "inner/dest/new/deep/good2.txt"}));
}
