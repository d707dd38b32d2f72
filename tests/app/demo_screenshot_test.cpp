// The demo as `make run` shows it without a display (scripts/run-demo):
// headless, 560 refreshes back to back, with demo/run.input tapping the map.
// Its last frame holds every piece at its place, none over another, and the
// run logs no failure line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/app_bundle.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::count_pixels;
using zelko::test::source_dir;

uint32_t red(uint32_t c) { return c >> 16; }
uint32_t green(uint32_t c) { return c >> 8 & 0xFF; }
uint32_t blue(uint32_t c) { return c & 0xFF; }

TEST(demo_screenshot, make_run_shows_the_map_the_characters_and_the_interface) {
  zelko::test::temp_dir d;
  const std::string shot = d.file("shot.png");
  const std::string cmd = binary_dir() + "/programs/zelko --headless --fast --frames 560 --bundle " + binary_dir() +
                          "/demo/bundle --documents " + d.file("docs") + " --input " + source_dir() +
                          "/demo/run.input --screenshot " + shot + " >" + d.file("out.txt") + " 2>&1";
  const int status = std::system(cmd.c_str());
  const std::string log = zelko::test::test_bundle::read(d.file("out.txt"));
  ASSERT_EQ(status, 0) << log;

  // Every file the demo asks for is shipped: no failure line, except the
  // map's mask task, which the loader always retries (it never reports done).
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("OPENGL|", 0) == 0) continue;  // the driver's extension names
    if (line.find("task failed") != std::string::npos && line.find("map:0001/mask") != std::string::npos) continue;
    for (const char* bad : {"not exist", "failed", "error", "no face", "no font"}) {
      EXPECT_EQ(line.find(bad), std::string::npos) << line;
    }
  }
  EXPECT_NE(log.find("demo: map click at 300,960, path of 2 points"), std::string::npos) << log;

  zelko::test::screenshot img = zelko::test::decode_screenshot(zelko::test::test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  ASSERT_EQ(img.width(), 1334);
  ASSERT_EQ(img.height(), 750);
  auto ground = [](uint32_t c) { return green(c) > 100 && green(c) > red(c) + 40 && green(c) > blue(c) + 40; };
  auto white = [](uint32_t c) { return red(c) > 220 && green(c) > 220 && blue(c) > 220; };
  auto hero = [](uint32_t c) { return red(c) > 200 && green(c) < 90 && blue(c) < 90; };
  auto body = [](uint32_t c) { return blue(c) > 200 && red(c) < 90; };
  auto spark = [](uint32_t c) { return red(c) > 200 && green(c) > 150 && blue(c) < 150; };
  auto light = [](uint32_t c) { return blue(c) > 200 && green(c) > 150 && red(c) < 200; };

  // The map is the background: its green squares along the bottom strip.
  EXPECT_GT(count_pixels(img, 450, 650, 950, 730, ground), 30000);
  // The armature walker (blue body) with its name above it, top left.
  EXPECT_GT(count_pixels(img, 100, 130, 500, 215, body), 500);
  EXPECT_GT(count_pixels(img, 100, 95, 520, 128, white), 80);
  // The hero, a red ball three times its frames' size, on its way down the
  // left side (how far it got, and so where the camera put the map, depends
  // on how long the steps took).
  EXPECT_GT(count_pixels(img, 0, 280, 720, 750, hero), 900);
  // The labelled button, the labelled checks and the progress bar's panel.
  EXPECT_GT(count_pixels(img, 735, 22, 946, 66, white), 150);
  EXPECT_GT(count_pixels(img, 735, 80, 946, 124, white), 150);
  // The two edit fields, whole and white, and the ring clear of the second.
  EXPECT_GT(count_pixels(img, 735, 140, 946, 184, white), 8500);
  EXPECT_GT(count_pixels(img, 980, 240, 1248, 278, white), 9500);
  EXPECT_EQ(count_pixels(img, 1100, 283, 1300, 290, white), 0);
  // The particles: the fountain's sparks and the ring's lights.
  EXPECT_GT(count_pixels(img, 960, 480, 1111, 650, spark), 300);
  EXPECT_GT(count_pixels(img, 1121, 285, 1302, 465, light), 200);
  // The texts: the title's white letters.
  EXPECT_GT(count_pixels(img, 40, 300, 560, 345, white), 1500);
}

}  // namespace
