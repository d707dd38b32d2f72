// Pictures, a sprite, text and a clipped subtree drawn by the real program:
// a start script puts each at a known place of the top-left 400 x 150 of the
// screen (black elsewhere); zelko --headless --screenshot writes the frame
// and the test reads it at known points and compares the region with the
// checked-in tests/fixtures/expected/picture_run.png.
//
// The screen is 1366 x 768, the design size, so design units are pixels
// (horizontally 1366/1365 of one: see the nine-slice's right border).
// The script ends the run itself: once the three images it uses have come
// back from the loader (an "onLoad" of a sprite showing each), it closes the
// game, and the half-second exit animation (30 refreshes of the fixed clock)
// draws them before the last frame is taken. The frame limit only bounds a
// run whose loads never come.
//
// Tolerances. At points: 3 per channel, the rounding of 8-bit blending (the
// half-transparent picture) and of the tint multiply; points are taken
// inside flat areas, away from filtered and antialiased edges, and text is
// read inside full-block glyphs. Against the expected image: a pixel differs
// when a channel is off by more than 6, and at most 60 pixels of the 60000
// may differ; that covers glyph antialiasing and linear filtering at the
// stretched edges changing by a step between Mesa llvmpipe or FreeType
// versions. On one machine the runs give identical pixels (the test runs
// twice to show it).
//
// To make the expected image again after a deliberate change of drawing:
//   ZELKO_UPDATE_EXPECTED=1 ctest -R picture_run
// then look at tests/fixtures/expected/picture_run.png before committing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/image_fixtures.h"
#include "support/png_writer.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::run_result;
using zelko::test::screenshot;
using zelko::test::test_bundle;

const char* k_start = R"(
local W = zelko.world
local G = zelko.gui
get_app():getIOServer():mount("ui", "bundle:ui")
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
local ui = world:getUIRoot()

-- The run ends once every image has loaded: a sprite showing an image
-- calls onLoad at its first draw after the load.
local images = 3
local Loaded = class(W.pSprite)
function Loaded:onLoad()
  kxlog("test: loaded " .. self:getTexturePath())
  images = images - 1
  if images == 0 then zelko.sys.closeGame() end
end
-- Load watchers for the pictures' images, invisible under the flat picture.
for _, name in ipairs({"ui:white.png", "ui:border.png"}) do
  local w = Loaded.new()
  w:setTexture(name, 0)
  w:pause(true)
  w:setPosition(20, 20)
  w:setAlpha(0)
  ui:addChild(w)
end

local function picture(parent, image, x, y, w, h, colour)
  local win = G.pWindow()
  win:setPosition(x, y)
  win:setSize(w, h)
  win:setColor(colour)
  win:getPictureControl():setTexturePath(image)
  parent:addChild(win)
  return win, win:getPictureControl()
end

-- Flat colour: the white image tinted.
picture(ui, "ui:white.png", 20, 20, 60, 40, 0xFFE03010)

-- Alpha: white at half alpha over a blue picture and over the background.
picture(ui, "ui:white.png", 100, 20, 60, 40, 0xFF0000FF)
local half = picture(ui, "ui:white.png", 130, 40, 60, 40, 0xFFFFFFFF)
half:setAlpha(128)

-- Nine-slice: a 16 x 16 image with a 4-texel green border around purple,
-- stretched to 180 x 40 with 4-unit borders.
local _, nine = picture(ui, "ui:border.png", 20, 90, 180, 40, 0xFFFFFFFF)
nine:setXSplit(true)
nine:setYSplit(true)
nine:setSplitSize(4)

-- A sprite paused on frame 1 of a two-frame pack (orange | teal halves).
sprite = Loaded.new()
sprite:setTexture("ui:halves.kxi", 0)
sprite:setFrame(1)
sprite:pause(true)
sprite:setPosition(230, 20)
sprite:setScale(3, 3)
ui:addChild(sprite)

-- Text in two colours: a markup red block, then a block in the node's
-- white, then letters in both.
local text = W.pText()
text:setAutoBreakLine(false)
text:setFont("Droid", 40, 0)
text:setAlignX(ALIGN_LEFT)
text:setAlignY(ALIGN_TOP)
text:setPosition(230, 90)
text:setColor(0xFFFFFFFF)
ui:addChild(text)
text:setText("#cR\xE2\x96\x88#n\xE2\x96\x88#cRAb#nCd")

-- A clipped subtree: a 40 x 40 clip at (300, 20) holds a green picture of
-- 80 x 80 and, inside that, a yellow one of 60 x 60; only their parts inside
-- the clip show.
local clip = W.pObject()
clip:setPosition(300, 20)
clip:setSize(40, 40)
clip:setClipDraw(true)
ui:addChild(clip)
local outer = picture(clip, "ui:white.png", 10, 10, 80, 80, 0xFF30C030)
picture(outer, "ui:white.png", 20, 20, 60, 60, 0xFFFFFF00)
kxlog("test: scene built")
)";

// An RGBA PNG of w x h filled by colour(x, y) (0xRRGGBB, opaque).
template <class F>
std::string png(int w, int h, F colour) {
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = colour(x, y);
      px.insert(px.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c), 0xFF});
    }
  return zelko::test::write_png(px, w, h, 4);
}

// A version-18 pack of 16 x 16 PNG frames: grey, then orange left and teal
// right. Such packs keep 4 bits a channel (RGBA4444), so the colours are
// ones 4 bits show exactly.
std::string halves_pack() {
  zelko::test::kxi_pack p;
  p.version = 18;
  p.encoding = 2;
  p.speed = 1000;
  p.width = 16;
  p.height = 16;
  for (int i = 0; i < 2; ++i) {
    zelko::test::kxi_frame f;
    f.w = 16;
    f.h = 16;
    f.data = png(16, 16, [i](int x, int) -> uint32_t { return i == 0 ? 0x888888 : x < 8 ? 0xFF8800 : 0x00CCCC; });
    p.frames.push_back(f);
  }
  return zelko::test::build_kxi(p);
}

void write_images(test_bundle& b) {
  b.write("ui/white.png", png(8, 8, [](int, int) { return 0xFFFFFFu; }));
  b.write("ui/border.png", png(16, 16, [](int x, int y) {
            return x < 4 || y < 4 || x >= 12 || y >= 12 ? 0x00C000u : 0x8040C0u;
          }));
  b.write("ui/halves.kxi", halves_pack());
}

const int k_region_w = 400, k_region_h = 150;

screenshot take(const test_bundle& b, const std::string& shot) {
  // Bounded: the script closes the game within a few refreshes of the
  // loads; 1200 refreshes back to back only end a run whose loads hang.
  run_result r = b.run("--size 1366x768 --screenshot " + shot, "", "--fast --frames 1200");
  EXPECT_EQ(r.status, 0) << r.output;
  zelko::test::expect_in_order(r.output, {"test: scene built", "[exitApplication] exit animation",
                                          "[exitApplication] animation finished", "screenshot written"});
  return zelko::test::decode_screenshot(test_bundle::read(shot));
}

TEST(picture_run, pictures_a_sprite_text_and_a_clip_reach_the_screen) {
  test_bundle b(k_start);
  write_images(b);
  zelko::test::temp_dir d;
  screenshot img = take(b, d.file("shot.png"));
  ASSERT_TRUE(img.ok());
  ASSERT_EQ(img.width(), 1366);
  ASSERT_EQ(img.height(), 768);

  zelko::test::expect_points(img, {
      // The flat picture covers exactly 20..79 x 20..59 in the tint.
      {20, 20, 0xE03010, "flat, top-left pixel"},
      {79, 59, 0xE03010, "flat, bottom-right pixel"},
      {50, 40, 0xE03010, "flat, middle"},
      {19, 40, 0x000000, "left of the flat picture"},
      {80, 40, 0x000000, "right of it"},
      {50, 60, 0x000000, "below it"},
      // Half-alpha white: 128/255 of white over blue and over black.
      {110, 30, 0x0000FF, "blue picture alone"},
      {145, 50, 0x8080FF, "half white over blue"},
      {175, 70, 0x808080, "half white over the background"},
      // Nine-slice: 4-pixel green borders, crisp at both their edges.
      {20, 110, 0x00C000, "left border, outer pixel"},
      {23, 110, 0x00C000, "left border, inner pixel"},
      {19, 110, 0x000000, "left of the nine-slice"},
      // The design projection spreads the screen's design width over one
      // pixel less than it has (x grows by 1/1365 on this screen), so here
      // the border's quad starts 0.15 pixel into pixel 196, which filtering
      // mixes with the purple texel beside it; 197 is the first whole one.
      {199, 110, 0x00C000, "right border, outer pixel"},
      {197, 110, 0x00C000, "right border, first whole pixel"},
      {200, 110, 0x000000, "right of the nine-slice"},
      {110, 90, 0x00C000, "top border, outer pixel"},
      {110, 93, 0x00C000, "top border, inner pixel"},
      {110, 129, 0x00C000, "bottom border, outer pixel"},
      {110, 126, 0x00C000, "bottom border, inner pixel"},
      {20, 90, 0x00C000, "top-left corner"},
      {199, 129, 0x00C000, "bottom-right corner"},
      {110, 110, 0x8040C0, "middle, stretched"},
      {50, 110, 0x8040C0, "middle, left part"},
      {170, 110, 0x8040C0, "middle, right part"},
      // The sprite's frame 1, scaled 3: orange then teal over 230..277.
      {236, 44, 0xFF8800, "sprite, left half"},
      {270, 44, 0x00CCCC, "sprite, right half"},
      {240, 20, 0xFF8800, "sprite, top row"},
      {240, 67, 0xFF8800, "sprite, bottom row"},
      {240, 68, 0x000000, "below the sprite"},
      {229, 44, 0x000000, "left of the sprite"},
      {278, 44, 0x000000, "right of the sprite"},
      // The clip keeps 300..339 x 20..59: green from (310, 30), yellow from
      // (330, 50); nothing of either outside.
      {320, 40, 0x30C030, "outer picture inside the clip"},
      {335, 55, 0xFFFF00, "inner picture inside the clip"},
      {305, 25, 0x000000, "inside the clip, before the outer picture"},
      {345, 40, 0x000000, "outer picture right of the clip"},
      {320, 65, 0x000000, "outer picture below the clip"},
      {360, 80, 0x000000, "inner picture outside the clip"},
      // Text: the red block covers 231..259 x 91..137, the white one
      // 262..291; the letters follow in red, then white.
      {245, 114, 0xFF0000, "text, markup red block"},
      {276, 114, 0xFFFFFF, "text, block in the node's white"},
      {245, 86, 0x000000, "above the text"},
      {276, 140, 0x000000, "below the text"},
  }, 3);
  // The letters keep their colours: red pixels under "Ab", white under "Cd".
  const int red = zelko::test::count_pixels(
      img, 292, 95, 345, 138, [](uint32_t c) { return zelko::test::channel_distance(c, 0xFF0000) <= 3; });
  const int white = zelko::test::count_pixels(img, 345, 95, 400, 138, [](uint32_t c) { return c == 0xFFFFFF; });
  EXPECT_GT(red, 100);
  EXPECT_GT(white, 100);

  // Nothing outside the region.
  auto drawn = [](uint32_t c) { return c != 0; };
  const int lit = zelko::test::count_pixels(img, 0, 0, img.width(), img.height(), drawn) -
                  zelko::test::count_pixels(img, 0, 0, k_region_w, k_region_h, drawn);
  EXPECT_EQ(lit, 0) << "pixels drawn outside the top-left " << k_region_w << "x" << k_region_h;

  // The region against the checked-in image.
  std::string expected = zelko::test::source_dir() + "/tests/fixtures/expected/picture_run.png";
  zelko::test::expected_match m = zelko::test::match_expected(img, 0, 0, k_region_w, k_region_h, expected, 6);
  ASSERT_TRUE(m.error.empty()) << m.error;
  EXPECT_LE(m.differing, 60) << "pixels off " << expected << ", the first at " << m.first_x << ","
                             << m.first_y << "; largest channel difference " << m.largest;

  // A second run draws the same pixels.
  screenshot again = take(b, d.file("again.png"));
  ASSERT_TRUE(again.ok());
  int changed = 0;
  for (int y = 0; y < k_region_h; ++y)
    for (int x = 0; x < k_region_w; ++x) changed += img.rgb(x, y) != again.rgb(x, y);
  EXPECT_EQ(changed, 0) << "pixels that changed between two runs";
}

}  // namespace
