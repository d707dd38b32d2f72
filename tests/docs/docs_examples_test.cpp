// The Lua examples of docs/ run as written. A block fenced as ```lua right
// after a line "<!-- runnable -->" (or "<!-- runnable: logs "TEXT" ... -->")
// is a whole start script: it runs headless on the demo bundle, from the
// Documents folder's script folder (which the "script" mount searches before
// the bundle's database), and must start, run 60 refreshes without a script
// error and log every TEXT named. The start script of the template game,
// shown piece by piece in docs/getting-started.md, must hold every piece.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::source_dir;
using zelko::test::test_bundle;

struct lua_block {
  std::string page;
  int line = 0;  // of the opening fence
  bool runnable = false;
  std::vector<std::string> logs;
  std::string code;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<lua_block> lua_blocks(const std::string& page) {
  std::vector<lua_block> blocks;
  std::vector<std::string> lines = lines_of(test_bundle::read(source_dir() + "/docs/" + page));
  const std::regex marker(R"(^<!-- runnable(:.*)? -->\s*$)");
  const std::regex logged("\"([^\"]*)\"");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "```lua") continue;
    lua_block b;
    b.page = page;
    b.line = static_cast<int>(i + 1);
    std::smatch m;
    if (i > 0 && std::regex_match(lines[i - 1], m, marker)) {
      b.runnable = true;
      std::string rest = m[1].str();
      for (std::sregex_iterator it(rest.begin(), rest.end(), logged), end; it != end; ++it)
        b.logs.push_back((*it)[1].str());
    }
    for (++i; i < lines.size() && lines[i] != "```"; ++i) b.code += lines[i] + "\n";
    blocks.push_back(b);
  }
  return blocks;
}

std::vector<std::string> pages() {
  std::vector<std::string> out;
  DIR* d = opendir((source_dir() + "/docs").c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 3 && n.substr(n.size() - 3) == ".md") out.push_back(n);
  }
  closedir(d);
  return out;
}

// Runs code as the start script of a headless run on the demo bundle; the
// run's output, and its exit status through status. With shot, the last
// frame is decoded into it.
std::string run_start_script(const std::string& code, int* status, zelko::test::screenshot* shot = nullptr) {
  zelko::test::temp_dir d;
  d.write("docs/tmp/home/script/doc_example.lua", code);
  const std::string cmd = "global_start=script:doc_example.lua " + binary_dir() +
                          "/programs/zelko --headless --fast --frames 60 --bundle " + binary_dir() +
                          "/demo/bundle --documents " + d.file("docs") + " --screenshot " + d.file("shot.png") +
                          " >" + d.file("out.txt") + " 2>&1";
  *status = std::system(cmd.c_str());
  if (shot) *shot = zelko::test::decode_screenshot(d.read("shot.png"));
  return d.read("out.txt");
}

std::string block_with(const std::string& page, const std::string& text) {
  for (const lua_block& b : lua_blocks(page))
    if (b.runnable && b.code.find(text) != std::string::npos) return b.code;
  return "";
}

TEST(docs_examples, every_runnable_block_runs_as_written) {
  int ran = 0;
  for (const std::string& page : pages()) {
    for (const lua_block& b : lua_blocks(page)) {
      if (!b.runnable) continue;
      SCOPED_TRACE("docs/" + b.page + ":" + std::to_string(b.line));
      ++ran;
      int status = 0;
      std::string out = run_start_script(b.code, &status);
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(out.find("script error"), std::string::npos) << out;
      EXPECT_EQ(out.find("run script: 0"), std::string::npos) << out;
      for (const std::string& text : b.logs) EXPECT_NE(out.find(text), std::string::npos) << "no log " << text << "\n" << out;
    }
  }
  // widgets, text, sprites and particles at least.
  EXPECT_GE(ran, 4);
}

// The text page's example shows its line in white at design (40, 40): a
// text drawn in a node colour nobody set is barely visible.
TEST(docs_examples, the_text_example_is_readable) {
  std::string code = block_with("text.md", "setText(");
  ASSERT_NE(code, "");
  int status = 0;
  zelko::test::screenshot shot;
  std::string out = run_start_script(code, &status, &shot);
  ASSERT_EQ(status, 0) << out;
  ASSERT_TRUE(shot.ok());
  auto bright = [](uint32_t c) { return (c >> 16) > 200 && (c >> 8 & 0xFF) > 200 && (c & 0xFF) > 200; };
  EXPECT_GT(zelko::test::count_pixels(shot, 36, 36, 340, 80, bright), 300);
}

TEST(docs_examples, a_failing_block_is_caught) {
  // The widgets page once used a global `world` no script had made.
  int status = 0;
  std::string out = run_start_script("world:getUIRoot():addChild(zelko.gui.pWindow())\n", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("attempt to index global 'world'"), std::string::npos) << out;
}

TEST(docs_examples, the_getting_started_pieces_are_the_template_games_script) {
  std::vector<std::string> script = lines_of(test_bundle::read(source_dir() + "/examples/hello/script/main.lua"));
  int pieces = 0;
  for (const lua_block& b : lua_blocks("getting-started.md")) {
    ++pieces;
    size_t at = 0;  // a piece's lines follow the script's order
    for (const std::string& line : lines_of(b.code)) {
      if (line.empty()) continue;
      size_t found = at;
      while (found < script.size() && script[found] != line) ++found;
      EXPECT_LT(found, script.size()) << "getting-started.md:" << b.line << ": not in main.lua (in this order): "
                                      << line;
      if (found < script.size()) at = found + 1;
    }
  }
  EXPECT_GE(pieces, 8);
  // The configuration shown is the template's, and so are the input lines.
  std::string page = test_bundle::read(source_dir() + "/docs/getting-started.md");
  std::string config = test_bundle::read(source_dir() + "/examples/hello/etc/config.json");
  EXPECT_NE(page.find("```json\n" + config + "```\n"), std::string::npos) << "getting-started.md shows another config.json";
  for (const std::string& line : lines_of(test_bundle::read(source_dir() + "/examples/hello/tap.input"))) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_NE(page.find("    " + line + "\n"), std::string::npos) << "getting-started.md lacks the input line " << line;
  }
}

}  // namespace
