// The floors of the source tree: every #include under engine/, app/,
// platform/ and programs/ goes to the including file's own floor or a lower
// one, as the table in tests/layers.txt says. A violation names the file,
// the line, the include and the table rows that forbid it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zelko::test {
namespace {

namespace fs = std::filesystem;

struct row {
  int level = 0;
  std::string name;  // the floor's name
  std::string path;
  int line = 0;      // in the table
  std::string text;  // the table line, for messages
};

struct table {
  std::vector<row> floors;
  std::string file;
};

table read_table(const std::string& file) {
  table t;
  t.file = file;
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string kind;
    if (!(words >> kind) || kind != "floor") continue;
    row r;
    r.line = n;
    r.text = line;
    words >> r.level >> r.name;
    std::string path;
    while (words >> path) {
      r.path = path;
      t.floors.push_back(r);
    }
  }
  return t;
}

// The row whose path is the longest prefix of file.
const row* longest_prefix(const std::vector<row>& rows, const std::string& file) {
  const row* best = nullptr;
  for (const row& r : rows) {
    if (file.compare(0, r.path.size(), r.path) == 0 && (!best || r.path.size() > best->path.size())) best = &r;
  }
  return best;
}

bool is_source(const fs::path& p) {
  const std::string e = p.extension().string();
  return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".c";
}

// Where an include names a file of the tree: beside the includer, from the
// root, or from engine/ (the engine's include root). Nothing for a system
// or library header.
std::optional<std::string> resolve(const fs::path& root, const std::string& includer, const std::string& name) {
  const std::string candidates[] = {
      fs::path(includer).parent_path().string() + "/" + name,
      name,
      "engine/" + name,
  };
  for (const std::string& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(root / c, ec)) return fs::path(c).lexically_normal().string();
  }
  return std::nullopt;
}

std::string describe(const row& r, const std::string& table_file) {
  return table_file + ":" + std::to_string(r.line) + ": " + r.text;
}

// Every violation in the tree at root, one message each.
std::vector<std::string> check_tree(const fs::path& root, const table& t) {
  static const std::regex include_line(R"(^\s*#\s*include\s*["<]([^">]+)[">])");
  std::vector<std::string> found;
  for (const char* top : {"engine", "app", "platform", "programs"}) {
    std::error_code ec;
    if (!fs::is_directory(root / top, ec)) continue;
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root / top)) {
      if (e.is_regular_file() && is_source(e.path())) files.push_back(fs::relative(e.path(), root).string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      const row* from = longest_prefix(t.floors, file);
      if (!from) {
        found.push_back(file + ": no floor in " + t.file + " covers this file");
        continue;
      }
      std::ifstream in(root / file);
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        std::optional<std::string> target = resolve(root, file, m[1].str());
        if (!target) continue;
        const row* to = longest_prefix(t.floors, *target);
        if (!to) {
          found.push_back(file + ":" + std::to_string(n) + ": #include \"" + m[1].str() + "\": no floor in " +
                          t.file + " covers " + *target);
          continue;
        }
        if (to->level <= from->level) continue;
        found.push_back(file + ":" + std::to_string(n) + ": #include \"" + m[1].str() + "\": " + from->name +
                        " (floor " + std::to_string(from->level) + ") may not include " + to->name + " (floor " +
                        std::to_string(to->level) + "); a file includes only its own floor or lower ones\n  " +
                        describe(*from, t.file) + "\n  " + describe(*to, t.file));
      }
    }
  }
  return found;
}

std::string source_dir() {
  const char* dir = std::getenv("ZELKO_SOURCE_DIR");
  return dir ? dir : ".";
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(LayersTest, EveryIncludeKeepsToItsFloor) {
  const table t = read_table(source_dir() + "/tests/layers.txt");
  ASSERT_FALSE(t.floors.empty()) << "no floors read from " << t.file;
  const std::vector<std::string> violations = check_tree(source_dir(), t);
  EXPECT_TRUE(violations.empty()) << joined(violations);
}

TEST(LayersTest, TheCheckNamesFileLineAndRule) {
  // A small tree: a render file reaching up to the world, an engine file
  // reaching the application, a file no floor covers, and the allowed cases
  // (downward, same floor, a deeper row's file on the same floor, a system
  // header).
  temp_dir dir;
  dir.write("layers.txt",
            "floor 0 foundation engine/foundation/\n"
            "floor 1 scripting engine/foundation/scripting/lua/\n"
            "floor 3 render engine/render/\n"
            "floor 4 world engine/world/\n"
            "floor 6 app app/\n");
  dir.write("engine/foundation/scripting/proc_info.h", "");
  dir.write("engine/foundation/scripting/lua/lua.h", "");
  dir.write("engine/foundation/ref.h", "#include \"foundation/scripting/proc_info.h\"\n#include <vector>\n");
  dir.write("engine/foundation/log.h", "#include \"foundation/scripting/lua/lua.h\"\n");
  dir.write("engine/world/texture.h", "#include \"render/font.h\"\n");
  dir.write("engine/render/font.h", "#include \"foundation/ref.h\"\n#include \"font_mgr.h\"\n");
  dir.write("engine/render/font_mgr.h", "// fonts\n#include \"world/texture.h\"\n");
  dir.write("engine/render/frame.cpp", "#include \"app/app_base.h\"\n");
  dir.write("app/app_base.h", "");
  dir.write("engine/gui/widget.h", "");
  const std::vector<std::string> v = check_tree(dir.path(), read_table(dir.file("layers.txt")));
  ASSERT_EQ(v.size(), 4u) << joined(v);
  EXPECT_EQ(v[0].substr(0, v[0].find('\n')),
            "engine/foundation/log.h:1: #include \"foundation/scripting/lua/lua.h\": foundation (floor 0) may not "
            "include scripting (floor 1); a file includes only its own floor or lower ones");
  EXPECT_NE(v[1].find("engine/gui/widget.h: no floor in"), std::string::npos) << v[1];
  EXPECT_NE(v[2].find("engine/render/font_mgr.h:2: #include \"world/texture.h\": render (floor 3) may not "
                      "include world (floor 4)"),
            std::string::npos)
      << v[2];
  EXPECT_NE(v[2].find("layers.txt:4: floor 4 world engine/world/"), std::string::npos) << v[2];
  EXPECT_NE(v[3].find("engine/render/frame.cpp:1: #include \"app/app_base.h\": render (floor 3) may not "
                      "include app (floor 6)"),
            std::string::npos)
      << v[3];
}

}  // namespace
}  // namespace zelko::test
