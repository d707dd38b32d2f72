// The image and bitmap faces as a start script registers them: the zelko
// program runs headless on a bundle made by the test, with the script
// tests/render/scripts/font_faces.lua as its start script, and its output is
// read back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace {

// Both directories come from the environment the test runs under: the source tree supplies the
// scripts and the packing tool, and the build tree supplies the program and the compiled shader
// bundle.
std::string source_dir() { return std::getenv("ZELKO_SOURCE_DIR"); }
std::string binary_dir() { return std::getenv("ZELKO_BINARY_DIR"); }

std::string read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(image_font_run, the_start_script_registers_image_and_bitmap_faces) {
  zelko::test::temp_dir dir;
  // The start script and import.lua go under src, and the pack step below turns that whole
  // directory into the bundle's script64.pdb.
  dir.write("src/import.lua", read(source_dir() + "/engine/foundation/scripting/lua/import.lua"));
  dir.write("src/xv/start.lua", read(source_dir() + "/tests/render/scripts/font_faces.lua"));
  dir.write("bundle/etc/config.json", "{\"global\": {\"collect\": \"opengl\"}}\n");
  dir.write("bundle/config/game.json", "{}");
  dir.write("bundle/home/shader.pdb", read(binary_dir() + "/demo/bundle/home/shader.pdb"));
  const std::string font = "bundle/resource/font/";
  dir.write(font + "digits.png", zelko::test::write_png(zelko::test::pattern_rgba(40, 8), 40, 8, 4));
  dir.write(font + "sheet.png", zelko::test::write_png(zelko::test::pattern_rgba(16, 16), 16, 16, 4));
  // The table describes only code 48, the character '0', so the script's glyph-table face has a
  // single glyph.
  dir.write(font + "table.json", R"({"48": {"w": 8, "h": 8, "x": 0, "y": 0, "xadvance": 9, "offsetx": 0, "offsety": 0}})");
  dir.write(font + "bm.json", R"({"info": {"size": 12}, "common": {"lineHeight": 14, "base": 10, "scaleW": 16,
    "scaleH": 16}, "pages": ["sheet.png"], "chars": [{"id": 48, "x": 0, "y": 0, "width": 8, "height": 8,
    "xoffset": 0, "yoffset": 0, "xadvance": 9}]})");
  // The size here is an array, so registering this description logs "\"size\" is not an integer",
  // which is one of the expected texts.
  dir.write(font + "bad.json", R"({"info": {"size": [1]}, "common": {}, "pages": [], "chars": []})");
  std::string pack = "python3 " + source_dir() + "/tools/pdbpack.py " + dir.file("bundle/home/script64.pdb") + " " +
                     dir.file("src") + " >/dev/null";
  // A non-zero status from the shell fails here, before zelko runs on a bundle that has no
  // scripts.
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;

  std::string out = dir.file("out.txt");
  // Standard output and standard error go to one file, so the messages keep the order in which
  // they were written.
  std::string cmd = binary_dir() + "/programs/zelko --headless --fast --frames 12 --bundle " + dir.file("bundle") +
                    " --documents " + dir.file("docs") + " >" + out + " 2>&1";
  int status = std::system(cmd.c_str());
  std::string output = read(out);
  // WIFEXITED is false when the program died on a signal, and in that case WEXITSTATUS means
  // nothing.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  // at moves past each match, so the texts must appear in this order, although other output may
  // come between them.
  size_t at = 0;
  for (const std::string& text : std::vector<std::string>{
           "font: already added, num, font:digits.png, 20\n",
           "texture:font:none.png not exist\nfont: load texture fail, gone, font:none.png, 20\n",
           "font: already added, tbl, font:sheet.png, font:table.json, 20\n",
           "font: load glyph table fail, notable, font:none.json\n",
           "font: already added, bm, font:bm.json\n",
           "font|",
           "font:bad.json: \"size\" is not an integer",
           "clear texture ",
           "test: font faces ok",
       }) {
    size_t found = output.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n--- output:\n" << output;
    at = found + text.size();
  }
  // A script error fails the run even when every expected text was found.
  EXPECT_EQ(output.find("script error"), std::string::npos) << output;
}

}  // namespace
