// A text of millions of glyphs in a program that has less memory than its
// meshes need: one setText from the start script, then the frame loop draws.
// The meshes' memory ran out in the middle of the draw and the uncaught
// std::bad_alloc ended the program (abort). Now the text is left undrawn
// with one log line, and the frame loop goes on drawing everything else.
//
// The memory is limited with the shell's ulimit -d (400 MB of heap), so the
// test never asks the machine for more; a sanitizer build reserves its
// shadow memory under the same limit and cannot start in it, so the test
// runs in the plain build only.
#include <gtest/gtest.h>

#include <string>

#include "support/app_bundle.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELKO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELKO_TEST_SANITIZED 1
#endif
#endif

namespace {

using zelko::test::run_result;
using zelko::test::test_bundle;

// Three million glyphs: about 60 MB of layout, but over 300 MB of mesh
// memory on the CPU side alone, and as much again in the GL buffers.
const char* k_start = R"(
local W = zelko.world
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
local ui = world:getUIRoot()
local huge = W.pText()
huge:setAutoBreakLine(false)
ui:addChild(huge)
huge:setText(string.rep("abcdefghij", 300000))
kxlog("test: huge text " .. huge:getIntWidth())
-- A small red block beside it still reaches the screen.
local small = W.pText()
small:setFont("Droid", 100, 0)
small:setAlignX(ALIGN_LEFT)
small:setAlignY(ALIGN_TOP)
small:setPosition(100, 100)
small:setColor(0xFFFF0000)
ui:addChild(small)
small:setText("\xE2\x96\x88")
)";

TEST(text_memory_run, a_text_too_large_for_memory_is_left_undrawn_and_the_frames_go_on) {
#ifdef ZELKO_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer build cannot start under a heap limit";
#endif
  test_bundle b(k_start);
  zelko::test::temp_dir d;
  std::string shot = d.file("shot.png");
  run_result r = b.run("--size 1366x768 --screenshot " + shot, "ulimit -d 400000;", "--fast --frames 4");
  ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
  EXPECT_NE(r.output.find("test: huge text "), std::string::npos);
  const std::string line = "a text of 3000000 glyphs is not drawn: no memory for its meshes";
  size_t at = r.output.find(line);
  ASSERT_NE(at, std::string::npos) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
  EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << "tried again every frame";

  zelko::test::screenshot img = zelko::test::decode_screenshot(test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  int red = zelko::test::count_pixels(img, 100, 100, 200, 230, [](uint32_t p) {
    return zelko::test::channel_distance(p, 0xFF0000) <= 40;
  });
  EXPECT_GT(red, 1000);
}

}  // namespace
