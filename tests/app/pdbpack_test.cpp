// The resource-database packer and the demo bundle it builds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

// Both variables must be set in the test environment, because the pointer getenv returns goes
// straight into a string.
std::string source_dir() { return std::getenv("ZELKO_SOURCE_DIR"); }
std::string binary_dir() { return std::getenv("ZELKO_BINARY_DIR"); }

// Runs the packer through the shell with all its output thrown away, so only the exit status
// reaches the tests. The arguments are spliced in unquoted, so a caller must quote any name with
// shell-special characters itself, as the bad-name test does.
int run_pack(const std::string& args) {
  std::string cmd = "python3 " + source_dir() + "/tools/pdbpack.py " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str());
}

// file_name -> (md5, data) of every row, read back by column position as the
// engine does.
std::map<std::string, std::pair<std::string, std::string>> read_rows(const std::string& db_path) {
  // The map is keyed by file name, so two rows with the same name would leave only the last; the
  // tests count rows through the map's size.
  std::map<std::string, std::pair<std::string, std::string>> rows;
  sqlite3* db = nullptr;
  // These are EXPECTs, not ASSERTs, so a failed open or prepare is reported and the function still
  // returns; when prepare leaves no statement, the st check skips the loop and the map comes back
  // empty.
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "select * from resource", -1, &st, nullptr), SQLITE_OK);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    // Columns are read by position: 0 is file_name, 1 is md5 and 2 is file_data, the order that
    // the first test checks in the CREATE statement.
    std::string name(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    std::string md5(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    const void* blob = sqlite3_column_blob(st, 2);
    // The length comes from sqlite3_column_bytes, so embedded zero bytes survive, and a
    // zero-length blob reads back as an empty string.
    std::string data(static_cast<const char*>(blob), sqlite3_column_bytes(st, 2));
    rows[name] = {md5, data};
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// Returns the resource table's CREATE statement, or an empty string if the database or the table
// is missing. No return code is checked, so an empty result is how callers notice a missing
// schema.
std::string table_sql(const std::string& db_path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select sql from sqlite_master where name = 'resource'", -1, &st, nullptr);
  std::string sql;
  if (sqlite3_step(st) == SQLITE_ROW) sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return sql;
}

// Names are stored relative to the packed folder, so src/xv/start.lua becomes xv/start.lua. The
// import.lua=path argument replaces the folder's own import.lua ("old" becomes "new"), which
// leaves four rows, not five.
TEST(pdbpack, packs_a_folder_with_relative_names_and_overrides) {
  zelko::test::temp_dir dir;
  dir.write("src/xv/start.lua", "print('hi')\n");
  dir.write("src/import.lua", "old");
  dir.write("src/empty.bin", "");
  // Giving the length, 4, keeps the embedded NUL and the 0xff byte, which a C-string constructor
  // would cut off.
  dir.write("src/bin.dat", std::string("a\0b\xff", 4));
  dir.write("other/import.lua", "new");
  ASSERT_EQ(run_pack(dir.file("out/s.pdb") + " " + dir.file("src") + " import.lua=" +
                     dir.file("other/import.lua")),
            0);
  EXPECT_EQ(table_sql(dir.file("out/s.pdb")),
            "CREATE TABLE resource (file_name varchar(260) PRIMARY KEY, md5 var_char(32), "
            "file_data BLOB)");
  auto rows = read_rows(dir.file("out/s.pdb"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows["xv/start.lua"].second, "print('hi')\n");
  EXPECT_EQ(rows["import.lua"].second, "new");
  EXPECT_EQ(rows["empty.bin"].second, "");
  EXPECT_EQ(rows["bin.dat"].second, std::string("a\0b\xff", 4));
  // The md5 column holds the lowercase hex digest of the stored bytes, here the override's
  // content.
  EXPECT_EQ(rows["import.lua"].first, "22af645d1859cb5ca6da0c484f1f37ea");  // md5("new")
}

// Every bad name, and a folder that does not exist, must make the packer exit nonzero without
// leaving an output file behind.
TEST(pdbpack, refuses_bad_names_and_missing_folders_without_output) {
  zelko::test::temp_dir dir;
  dir.write("f.lua", "x");
  // These are a parent-folder escape, an absolute path, a name with backslashes and a name with an
  // empty path segment. Single quotes hand each one to the packer unchanged.
  const char* bad[] = {"../up.lua", "/abs.lua", "a\\\\b.lua", "a//b.lua"};
  for (const char* name : bad) {
    EXPECT_NE(run_pack(dir.file("o.pdb") + " '" + name + "=" + dir.file("f.lua") + "'"), 0) << name;
  }
  EXPECT_NE(run_pack(dir.file("o.pdb") + " " + dir.file("missing")), 0);
  // access must fail after all five rejected runs, meaning none of them created o.pdb.
  EXPECT_NE(::access(dir.file("o.pdb").c_str(), F_OK), 0);
}

TEST(demo_bundle, holds_the_mounted_layout) {
  std::string bundle = binary_dir() + "/demo/bundle";
  for (const char* f : {"etc/config.json", "home/script64.pdb", "home/shader.pdb",
                        "resource/font/DroidSansFallback.ttf", "resource/font/kpfont.ttf",
                        "resource/sound/click.wav"}) {
    EXPECT_EQ(::access((bundle + "/" + f).c_str(), R_OK), 0) << f;
  }
  auto scripts = read_rows(bundle + "/home/script64.pdb");
  EXPECT_TRUE(scripts.count("xv/start.lua"));
}

std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(demo_bundle, shader_database_holds_every_shader_source) {
  // The shader sources, as the bundle's build finds them.
  std::map<std::string, std::string> sources;
  for (const char* dir : {"engine/render/opengl/shaders", "engine/render/shaders", "engine/world/shaders"}) {
    const std::filesystem::path root = source_dir() + "/" + dir;
    // A shader folder that does not exist is skipped rather than treated as an error.
    if (!std::filesystem::is_directory(root)) continue;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file())
        sources[std::filesystem::relative(e.path(), root).generic_string()] = file_text(e.path());
  }
  const std::string db = binary_dir() + "/demo/bundle/home/shader.pdb";
  ASSERT_FALSE(table_sql(db).empty());
  auto rows = read_rows(db);
  // Equal sizes, together with every source being found below, mean the database holds exactly the
  // sources and nothing extra.
  ASSERT_EQ(rows.size(), sources.size());
  for (auto& [name, bytes] : sources) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(rows.count(name));
    EXPECT_EQ(rows[name].second, bytes);
    // A 32-character digest is the length of an md5 in hex.
    EXPECT_EQ(rows[name].first.size(), 32u);
  }
}

TEST(demo_bundle, ships_its_version_and_file_list) {
  const std::string etc = binary_dir() + "/demo/bundle/etc/";
  // A version of three fields, as the start-up check compares them.
  const std::string version = file_text(etc + "version.ini");
  // This matches three dot-separated numeric fields, for example "1.2.3".
  const std::regex three_fields(R"re("version"\s*:\s*"\d+\.\d+\.\d+")re");
  EXPECT_TRUE(std::regex_search(version, three_fields)) << version;
  // The list names the scripts under the download folder, with their digests.
  const std::string files = file_text(etc + "files");
  const std::string start = file_text(source_dir() + "/demo/src/script/xv/start.lua");
  ASSERT_FALSE(start.empty());
  const auto rows = read_rows(binary_dir() + "/demo/bundle/home/script64.pdb");
  ASSERT_TRUE(rows.count("xv/start.lua"));
  // Each entry is a JSON-style triple: the path under home/script, the source's size in bytes, and
  // the same md5 the packed row stores, so the list and the database must agree.
  EXPECT_NE(files.find("[\"home/script/xv/start.lua\", " + std::to_string(start.size()) + ", \"" +
                       rows.at("xv/start.lua").first + "\"]"),
            std::string::npos)
      << files;
}

}  // namespace
