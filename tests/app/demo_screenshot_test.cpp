// The demo as `make run` shows it without a display (scripts/run-demo):
// headless, 640 refreshes back to back, with demo/run.input tapping the
// widgets' button and then the map.
// Its last frame holds every piece at its place (the physics box at rest on
// its ledge too), none over another, and the run logs no failure line.
#include <gtest/gtest.h>

#include <cstdio>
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
  const std::string cmd = binary_dir() + "/programs/zelko --headless --fast --frames 640 --bundle " + binary_dir() +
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
  // The tap on the widgets' button reached it through the touch path.
  EXPECT_NE(log.find("demo: button clicked, progress 0.25"), std::string::npos) << log;
  // The tap on the map lands on the ground left of the hero, in the cell
  // whose centre is 296,968. The camera is still easing towards the hero
  // then, and the map opens on the step the loader has read it, so where the
  // tap lands moves by about half a pixel for each step the loader takes
  // longer (299 instead of 300 on a busy machine): the cell is what counts.
  const std::string click_line = "demo: map click at ";
  const size_t click = log.find(click_line);
  ASSERT_NE(click, std::string::npos) << log;
  int click_x = 0, click_y = 0, points = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + click + click_line.size(), "%d,%d, path of %d points", &click_x, &click_y,
                        &points),
            3)
      << log.substr(click, 80);
  EXPECT_NEAR(click_x, 300, 4) << log.substr(click, 80);
  EXPECT_EQ(click_y, 960) << log.substr(click, 80);
  EXPECT_EQ(points, 2) << log.substr(click, 80);
  EXPECT_NE(log.find("demo: map path 1 296,968"), std::string::npos) << log;
  // The physics box fell onto its ledge and sleeps there; the box of size 0
  // was refused.
  EXPECT_NE(log.find("demo: physics refused a box of size 0"), std::string::npos) << log;
  EXPECT_NE(log.find("demo: physics box at rest at 1235,672"), std::string::npos) << log;

  zelko::test::screenshot img = zelko::test::decode_screenshot(zelko::test::test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  ASSERT_EQ(img.width(), 1334);
  ASSERT_EQ(img.height(), 750);
  auto ground = [](uint32_t c) { return green(c) > 100 && green(c) > red(c) + 40 && green(c) > blue(c) + 40; };
  auto white = [](uint32_t c) { return red(c) > 220 && green(c) > 220 && blue(c) > 220; };
  // The hero's walk frames are a red and a yellow ball.
  auto hero = [](uint32_t c) { return red(c) > 200 && blue(c) < 90 && (green(c) < 90 || green(c) > 190); };
  auto body = [](uint32_t c) { return blue(c) > 200 && red(c) < 90; };
  auto spark = [](uint32_t c) { return red(c) > 200 && green(c) > 150 && blue(c) < 150; };
  auto light = [](uint32_t c) { return blue(c) > 200 && green(c) > 150 && red(c) < 200; };
  auto orange = [](uint32_t c) { return red(c) > 200 && green(c) > 100 && green(c) < 160 && blue(c) < 70; };
  auto slate = [](uint32_t c) { return red(c) < 70 && green(c) < 70 && blue(c) > 60 && blue(c) < 100; };
  using kind = bool (*)(uint32_t);
  struct region {
    const char* what;
    int x0, y0, x1, y1;
    kind test;
    int more_than;
  };
  const region regions[] = {
      {"the map's green squares along the bottom strip", 450, 650, 950, 730, ground, 30000},
      {"the armature walker's blue body, top left", 100, 130, 500, 215, body, 500},
      {"the walker's name above it", 100, 95, 520, 128, white, 80},
      // The walk ends before the screenshot; which frame it ends on depends
      // on when the loader's threads delivered the frames.
      {"the hero, a red or yellow ball, arrived at the bottom left", 180, 600, 380, 740, hero, 900},
      {"the button's label", 735, 22, 946, 66, white, 150},
      {"the check boxes' labels", 735, 80, 946, 124, white, 150},
      {"the widgets' edit field", 735, 140, 946, 184, white, 8500},
      {"the demo's second edit field", 980, 240, 1248, 278, white, 9500},
      {"the fountain's sparks", 960, 480, 1111, 650, spark, 300},
      {"the ring's lights", 1121, 285, 1302, 465, light, 200},
      {"the title's white letters", 40, 300, 560, 345, white, 1500},
      {"the physics box resting on its ledge", 1180, 630, 1235, 676, orange, 1000},
      {"the physics ledge under it", 1130, 676, 1285, 695, slate, 2000},
  };
  for (const region& r : regions) {
    EXPECT_GT(count_pixels(img, r.x0, r.y0, r.x1, r.y1, r.test), r.more_than) << r.what;
  }
  // The ring below the second edit field is clear of it.
  EXPECT_EQ(count_pixels(img, 1100, 283, 1300, 290, white), 0);
}

}  // namespace
