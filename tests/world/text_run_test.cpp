// Texts drawn by the real program: a start script puts texts in both
// bundled fonts, in markup and node colours, inside a clipping node and in a
// column they wrap in; zelko --headless --screenshot writes the frame and
// the test reads it at known places.
//
// The screen is 1366 x 768, the design size, so design units are pixels.
// Tolerance: glyph edges are antialiased, so solid colours are checked only
// inside glyph boxes (full-block glyphs, U+2588), each channel within 40 of
// the expected value; the CJK glyph is checked by counting its coloured
// pixels in its box, and empty places must be exactly black.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/app_bundle.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::run_result;
using zelko::test::test_bundle;

const char* k_start = R"(
local W = zelko.world
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
local ui = world:getUIRoot()
local block = "\xE2\x96\x88"
local function text(parent, face, size, s, x, y, colour)
  local t = W.pText()
  t:setFont(face, size, 0)
  t:setAlignX(ALIGN_LEFT)
  t:setAlignY(ALIGN_TOP)
  t:setPosition(x, y)
  t:setColor(colour)
  parent:addChild(t)
  t:setText(s)
  return t
end
-- Two blocks: the first red by markup, the second in the node's white.
text(ui, "Droid", 100, "#cR" .. block .. "#n" .. block, 100, 100, 0xFFFFFFFF)
-- A CJK glyph in the other font, green.
text(ui, "Heiti", 100, "\xE5\x9B\xBD", 400, 100, 0xFF00FF00)
-- Blue blocks inside a 50 x 50 clipping node.
local clip = W.pObject()
clip:setPosition(700, 100)
clip:setSize(50, 50)
clip:setClipDraw(true)
ui:addChild(clip)
local clipped = W.pText()
clipped:setAutoBreakLine(false)
clipped:setFont("Droid", 100, 0)
clipped:setAlignX(ALIGN_LEFT)
clipped:setAlignY(ALIGN_TOP)
clipped:setColor(0xFF0000FF)
clip:addChild(clipped)
clipped:setText(block .. block)
-- Nine yellow blocks in a column 200 wide: eight fit the first line.
local column = W.pObject()
column:setPosition(100, 400)
column:setSize(200, 300)
ui:addChild(column)
local p = text(column, "Droid", 30, string.rep(block, 9), 0, 0, 0xFFFFFF00)
kxlog("test: column text " .. p:getIntWidth() .. "x" .. p:getIntHeight())
)";

using zelko::test::screenshot;

bool near(uint32_t got, uint32_t want) { return zelko::test::channel_distance(got, want) <= 40; }

using zelko::test::count_pixels;

int area(int x0, int y0, int x1, int y1) { return (x1 - x0) * (y1 - y0); }

TEST(text_run, texts_in_two_fonts_colours_clip_and_wrap_reach_the_screen) {
  test_bundle b(k_start);
  zelko::test::temp_dir d;
  std::string shot = d.file("shot.png");
  run_result r = b.run("--size 1366x768 --screenshot " + shot, "", "--fast --frames 5");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("test: column text 200x70"), std::string::npos) << r.output;

  screenshot img = zelko::test::decode_screenshot(test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  ASSERT_EQ(img.width(), 1366);
  ASSERT_EQ(img.height(), 768);

  auto is = [](uint32_t want) { return [want](uint32_t got) { return near(got, want); }; };
  auto black = [](uint32_t got) { return got == 0; };

  // The red and the white block of the first text.
  EXPECT_EQ(count_pixels(img, 110, 110, 165, 205, is(0xFF0000)), area(110, 110, 165, 205));
  EXPECT_EQ(count_pixels(img, 185, 110, 245, 205, is(0xFFFFFF)), area(185, 110, 245, 205));
  EXPECT_EQ(count_pixels(img, 110, 60, 245, 90, black), area(110, 60, 245, 90));

  // The CJK glyph: green strokes in its box, nothing of another colour.
  int green = count_pixels(img, 400, 100, 500, 230, is(0x00FF00));
  EXPECT_GT(green, 1000);
  EXPECT_EQ(count_pixels(img, 400, 100, 500, 230, [](uint32_t p) { return (p & 0xFF00FF) != 0; }), 0);

  // The clip keeps the blue blocks inside 700..750 x 100..150.
  EXPECT_EQ(count_pixels(img, 705, 105, 745, 145, is(0x0000FF)), area(705, 105, 745, 145));
  EXPECT_EQ(count_pixels(img, 755, 100, 900, 230, black), area(755, 100, 900, 230));
  EXPECT_EQ(count_pixels(img, 700, 155, 750, 230, black), area(700, 155, 750, 230));

  // Wrapping: eight blocks on the first line, the ninth alone on the second,
  // nothing right of the column.
  EXPECT_EQ(count_pixels(img, 104, 405, 280, 430, is(0xFFFF00)), area(104, 405, 280, 430));
  EXPECT_EQ(count_pixels(img, 104, 440, 120, 465, is(0xFFFF00)), area(104, 440, 120, 465));
  EXPECT_EQ(count_pixels(img, 130, 440, 290, 470, black), area(130, 440, 290, 470));
  EXPECT_EQ(count_pixels(img, 300, 395, 400, 480, black), area(300, 395, 400, 480));
}

}  // namespace

namespace {

// The demo's text piece: the paragraph wraps into five lines at its
// column's width, and the title's red word reaches the screen.
TEST(text_run, the_demo_draws_its_texts) {
  zelko::test::temp_dir d;
  std::string shot = d.file("demo.png");
  std::string out = d.file("out.txt");
  std::string cmd = zelko::test::binary_dir() + "/programs/zelko --headless --fast --frames 10 --documents " +
                    d.file("docs") + " --screenshot " + shot + " >" + out + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << test_bundle::read(out);
  std::string log = test_bundle::read(out);
  EXPECT_NE(log.find("demo: text 287x165"), std::string::npos) << log;

  screenshot img = zelko::test::decode_screenshot(test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  // The title sits at design (40, 300) on a 1334 x 750 screen (scale
  // 0.977); its second word is red.
  int red = count_pixels(img, 150, 285, 300, 350, [](uint32_t p) { return near(p, 0xFF0000); });
  EXPECT_GT(red, 200);
}

}  // namespace
