// The demo's particle effects on screen: zelko runs the built demo bundle
// headless for two seconds of logic steps and its screenshot shows the
// orange fountain and the blue ring where the demo puts them.
//
// The checks count pixels over whole columns and over regions centred on
// the screen's middle row, so they hold whichever way up the screenshot's
// rows are stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/app_bundle.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::binary_dir;

using zelko::test::count_pixels;

TEST(demo_particles, the_fountain_and_the_ring_are_drawn_where_the_demo_puts_them) {
  zelko::test::temp_dir d;
  const std::string shot = d.file("shot.png");
  const std::string cmd = binary_dir() + "/programs/zelko --headless --fast --frames 120 --bundle " + binary_dir() +
                          "/demo/bundle --documents " + d.file("docs") + " --screenshot " + shot + " >" +
                          d.file("out.txt") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << zelko::test::test_bundle::read(d.file("out.txt"));
  const std::string log = zelko::test::test_bundle::read(d.file("out.txt"));
  EXPECT_NE(log.find("demo: particles ready"), std::string::npos) << log;
  EXPECT_NE(log.find("upload texture particle:spark.png success"), std::string::npos) << log;

  zelko::test::screenshot img = zelko::test::decode_screenshot(zelko::test::test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  ASSERT_EQ(img.width(), 1334);
  ASSERT_EQ(img.height(), 750);
  // The screen is 1334x750 for the design 1366x768: 0.9765625 pixels a unit.
  auto orange = [](uint32_t c) {
    const uint32_t r = c >> 16, g = c >> 8 & 0xFF, b = c & 0xFF;
    return r > 60 && r > g && g >= b;
  };
  auto blue = [](uint32_t c) { return (c & 0xFF) > 60 && (c & 0xFF) > c >> 16; };
  auto lit = [](uint32_t c) { return (c >> 16) + (c >> 8 & 0xFF) + (c & 0xFF) > 30; };
  // The fountain (design x 1060, sparks rising about 100 units): orange
  // columns around screen x 1035, and no blue there.
  EXPECT_GT(count_pixels(img, 960, 0, 1111, 750, orange), 800);
  EXPECT_EQ(count_pixels(img, 960, 0, 1111, 750, blue), 0);
  // The ring (design 1240, 384, radius 70 +- 4, particles 20 units wide)
  // round screen (1211, 375): blue on its band, nothing in its middle.
  EXPECT_GT(count_pixels(img, 1211 - 90, 375 - 90, 1211 + 91, 374 + 91, blue), 600);
  EXPECT_EQ(count_pixels(img, 1211 - 30, 375 - 30, 1211 + 31, 374 + 31, lit), 0);
}

}  // namespace
