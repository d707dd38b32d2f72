// The debug overlay drawn by the real program: a start script covers the
// screen with a grey window and switches the overlay on; zelko --headless
// --screenshot writes a frame taken after the overlay's first refresh (its
// text is rebuilt once more than a second has passed, so the run is paced
// at 60 refreshes a second, not --fast).
//
// The screen is 1366 x 768, the design size, so design units are pixels.
// The panel is 600 x 100 at the top left, black at alpha 0x77 over the grey
// 0x808080: 0x444444 where no text lies. The text's first four characters
// "fps:" do not change between runs; they are compared with the checked-in
// tests/fixtures/expected/debug_overlay_fps.png.
//
// Tolerances: 3 per channel at points (8-bit blending); against the
// expected image a pixel differs when a channel is off by more than 6, and
// at most 20 of its 640 pixels may differ (glyph antialiasing changing by a
// step between FreeType or llvmpipe versions).
//
// To make the expected image again after a deliberate change of drawing:
//   ZELKO_UPDATE_EXPECTED=1 ctest -R debug_overlay_run
// then look at the image before committing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/app_bundle.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::run_result;
using zelko::test::screenshot;
using zelko::test::test_bundle;

const char* k_start = R"(
local W = zelko.world
local G = zelko.gui
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
local grey = G.pWindow()
grey:setSize(1366, 768)
grey:setColor(0xFF808080)
world:getUIRoot():addChild(grey)
zelko.debug.toggleDebug(true)
kxlog('test: overlay on ' .. tostring(zelko.debug.getDebugFlag()))
)";

TEST(debug_overlay_run, the_panel_and_its_latin_text_can_be_read) {
  test_bundle b(k_start);
  zelko::test::temp_dir d;
  const std::string shot = d.file("shot.png");
  run_result r = b.run("--size 1366x768 --screenshot " + shot, "", "--frames 150");
  ASSERT_EQ(r.status, 0) << r.output;
  zelko::test::expect_in_order(r.output, {"test: overlay on true", "screenshot written"});
  screenshot img = zelko::test::decode_screenshot(test_bundle::read(shot));
  ASSERT_TRUE(img.ok());

  zelko::test::expect_points(img,
                             {
                                 {590, 95, 0x444444, "the panel, right of the last line"},
                                 {590, 5, 0x444444, "the panel, right of the first line"},
                                 {599, 50, 0x444444, "the panel's right column"},
                                 {601, 50, 0x808080, "right of the panel"},
                                 {300, 101, 0x808080, "below the panel"},
                                 {900, 400, 0x808080, "the grey window"},
                             },
                             3);
  // Light letters on the first line (white, antialiased over the panel).
  const int light = zelko::test::count_pixels(img, 0, 0, 300, 22, [](uint32_t c) {
    return (c >> 16 & 0xFF) >= 0xC0 && (c >> 8 & 0xFF) >= 0xC0 && (c & 0xFF) >= 0xC0;
  });
  EXPECT_GT(light, 60);

  const std::string expected = zelko::test::source_dir() + "/tests/fixtures/expected/debug_overlay_fps.png";
  zelko::test::expected_match m = zelko::test::match_expected(img, 0, 0, 32, 20, expected, 6);
  ASSERT_TRUE(m.error.empty()) << m.error;
  EXPECT_LE(m.differing, 20) << "pixels off " << expected << ", the first at " << m.first_x << "," << m.first_y
                             << "; largest channel difference " << m.largest;
}

}  // namespace
