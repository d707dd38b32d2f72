// Sprites drawn by the real program: a start script mounts a "ui" folder
// with frame packs, shows a sprite playing, a paused sprite on another
// frame, the cursor of mode 7, and a sprite inside a clipping node; zelko
// --headless --screenshot writes the frame and the test reads it at known
// places and against a checked-in expected image.
//
// The screen is 1366 x 768, the design size, so design units are pixels.
// Tolerance: frames are solid colours scaled by whole factors, so points
// well inside a frame must match within 8 per channel (8-bit blending and
// filtering); the expected image may differ by 8 per channel on at most
// 0.1% of its pixels (edges of linearly filtered frames). llvmpipe gives
// the same pixels from run to run on one machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/app_bundle.h"
#include "support/image_fixtures.h"
#include "support/png_writer.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::run_result;
using zelko::test::test_bundle;

const char* k_start = R"(
local W = zelko.world
get_app():getIOServer():mount("ui", "bundle:ui")
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
local ui = world:getUIRoot()
local S = class(W.pSprite)
function S:onLoad() kxlog("test: loaded " .. self:getTexturePath() .. " " .. self:getFrameCount()) end
-- Playing endlessly at the pack's speed of 1000 steps: frame 0, red.
playing = S.new()
playing:setTexture("ui:walk.kxi", 0)
playing:setPosition(100, 100)
playing:setScale(2, 2)
ui:addChild(playing)
-- Paused on frame 2: blue.
still = W.pSprite()
still:setTexture("ui:walk.kxi", 0)
still:setFrame(2)
still:pause(true)
still:setPosition(300, 100)
still:setScale(2, 2)
ui:addChild(still)
-- The cursor of mode 7: yellow.
cursor = W.pCursor()
cursor:set_mode(7)
cursor:setPosition(500, 100)
cursor:setScale(2, 2)
world:cursor(cursor)
ui:addChild(cursor)
-- A green frame four times its size inside a 40 x 40 clip.
local clip = W.pObject()
clip:setPosition(700, 100)
clip:setSize(40, 40)
clip:setClipDraw(true)
ui:addChild(clip)
clipped = W.pSprite()
clipped:setTexture("ui:walk.kxi", 0)
clipped:setFrame(1)
clipped:pause(true)
clipped:setScale(4, 4)
clip:addChild(clipped)
)";

// A version-18 pack of solid 32 x 32 (or 16 x 16) frames, one per colour.
std::string solid_pack(std::initializer_list<uint32_t> colours, int size, uint32_t speed) {
  zelko::test::kxi_pack p;
  p.version = 18;
  p.encoding = 2;
  p.speed = speed;
  p.width = static_cast<uint16_t>(size);
  p.height = static_cast<uint16_t>(size);
  for (uint32_t c : colours) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = static_cast<uint8_t>(c >> 16), px[i + 1] = static_cast<uint8_t>(c >> 8);
      px[i + 2] = static_cast<uint8_t>(c), px[i + 3] = 0xFF;
    }
    zelko::test::kxi_frame f;
    f.w = static_cast<uint16_t>(size);
    f.h = static_cast<uint16_t>(size);
    f.data = zelko::test::write_png(px, size, size, 4);
    p.frames.push_back(f);
  }
  return zelko::test::build_kxi(p);
}

TEST(sprite_run, sprites_the_cursor_and_a_clipped_sprite_reach_the_screen) {
  test_bundle b(k_start);
  b.write("ui/walk.kxi", solid_pack({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 32, 1000));
  b.write("ui/cursor/0007.kxi", solid_pack({0xFFFF00}, 16, 1000));
  zelko::test::temp_dir d;
  std::string shot = d.file("shot.png");
  // Loads come back asynchronously: run paced, for four seconds of refreshes.
  run_result r = b.run("--size 1366x768 --screenshot " + shot, "", "--frames 240");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("test: loaded ui:walk.kxi 4"), std::string::npos) << r.output;

  zelko::test::screenshot img = zelko::test::decode_screenshot(test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  ASSERT_EQ(img.width(), 1366);
  ASSERT_EQ(img.height(), 768);
  zelko::test::expect_points(img, {
      {104, 104, 0xFF0000, "playing sprite, top left"},   {160, 160, 0xFF0000, "playing sprite, bottom right"},
      {170, 130, 0x000000, "right of the playing sprite"}, {130, 90, 0x000000, "above it"},
      {332, 132, 0x0000FF, "paused on frame 2"},          {516, 116, 0xFFFF00, "the cursor"},
      {536, 116, 0x000000, "right of the cursor"},        {720, 120, 0x00FF00, "inside the clip"},
      {760, 120, 0x000000, "right of the clip"},          {720, 160, 0x000000, "below the clip"},
  }, 8);

  // Against the checked-in frame.
  std::string expected_path = zelko::test::source_dir() + "/tests/fixtures/expected/sprite_run.png";
  zelko::test::expected_match m = zelko::test::match_expected(img, 0, 0, 1366, 768, expected_path, 8);
  ASSERT_TRUE(m.error.empty()) << m.error;
  EXPECT_LE(m.differing, 1366 * 768 / 1000) << "pixels off the expected frame, the first at " << m.first_x
                                             << "," << m.first_y;
}

}  // namespace
