// The template game of docs/getting-started.md, made into a bundle by
// tools/makebundle.py and run headless with its own input file, as the page
// tells: its screenshot shows the label, the button counting two clicks, the
// picture, and the walker where the last tap sent it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/app_bundle.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::count_pixels;
using zelko::test::source_dir;
using zelko::test::test_bundle;

// Appends a redirect of both stdout and stderr into the file out, and returns std::system's raw
// status, so only a zero result means the shell command exited with 0.
int run(const std::string& cmd, const std::string& out) {
  return std::system((cmd + " >" + out + " 2>&1").c_str());
}

// Runs makebundle.py on the game folder into d's "bundle" folder. A failing tool only records a
// non-fatal expectation carrying the tool's output; the path is still returned, so the caller goes
// on and fails later on the run itself.
std::string make_bundle(const zelko::test::temp_dir& d, const std::string& game) {
  const std::string bundle = d.file("bundle");
  EXPECT_EQ(run("python3 " + source_dir() + "/tools/makebundle.py " + game + " " + bundle, d.file("pack.txt")), 0)
      << test_bundle::read(d.file("pack.txt"));
  return bundle;
}

// 200 frames give the replayed taps in tap.input time to land and the walker time to reach its
// goal before the screenshot is taken.
TEST(hello_game, runs_from_its_folder_and_answers_the_replayed_taps) {
  zelko::test::temp_dir d;
  const std::string game = source_dir() + "/examples/hello";
  const std::string bundle = make_bundle(d, game);
  const std::string shot = d.file("shot.png");
  // A fresh, empty Documents folder inside the temp dir keeps the run from seeing saved state from
  // earlier runs.
  ASSERT_EQ(run(binary_dir() + "/programs/zelko --headless --fast --frames 200 --bundle " + bundle +
                    " --documents " + d.file("docs") + " --input " + game + "/tap.input --screenshot " + shot,
                d.file("out.txt")),
            0)
      << test_bundle::read(d.file("out.txt"));
  const std::string log = test_bundle::read(d.file("out.txt"));
  EXPECT_NE(log.find("hello: ready, design size 1366x768"), std::string::npos) << log;
  EXPECT_NE(log.find("hello: clicks 2"), std::string::npos) << log;
  // Two clicks exactly: the absence of "clicks 3" shows that no tap was counted twice.
  EXPECT_EQ(log.find("hello: clicks 3"), std::string::npos) << log;
  // The log speaks in design units: the tap at screen (1100, 600) divided by 0.9765625 gives
  // (1126.4, 614.4), logged as 1126,614.
  EXPECT_NE(log.find("hello: walking to 1126,614"), std::string::npos) << log;
  EXPECT_EQ(log.find("script error"), std::string::npos) << log;
  EXPECT_EQ(log.find("task failed"), std::string::npos) << log;

  zelko::test::screenshot img = zelko::test::decode_screenshot(test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  // 1366 x 768 design units times 0.9765625 give the 1334 x 750 screen checked here.
  ASSERT_EQ(img.width(), 1334);
  ASSERT_EQ(img.height(), 750);
  // Screen pixels are design units times 0.9765625 (1334 / 1366).
  zelko::test::expect_points(img,
                             {{700, 400, 0x2E7D4F, "the ground"},
                              {1150, 50, 0x5AAAEB, "the picture's sky"},
                              {1202, 101, 0xFAD228, "the picture's sun"},
                              {50, 150, 0x285AC8, "the button at rest"}},
                             4);
  auto white = [](uint32_t c) { return (c >> 16) > 200 && (c >> 8 & 0xFF) > 200 && (c & 0xFF) > 200; };
  // More than 800 near-white pixels in the title's area show the label was drawn in white and not
  // in an unset, faint colour.
  EXPECT_GT(count_pixels(img, 39, 40, 340, 100, white), 800) << "the title";
  // The walker (magenta) went from the middle of the bottom to the last tap
  // at (1100, 600), its feet on that point.
  auto magenta = [](uint32_t c) { return (c >> 16) > 180 && (c >> 8 & 0xFF) < 90 && (c & 0xFF) > 160; };
  EXPECT_GT(count_pixels(img, 1060, 500, 1140, 605, magenta), 1000) << "the walker at the tap";
  // No magenta from row 606 down shows the walker's feet stop at the tap's height instead of the
  // sprite hanging below it.
  EXPECT_EQ(count_pixels(img, 1060, 606, 1140, 700, magenta), 0) << "nothing below its feet";
  EXPECT_EQ(count_pixels(img, 600, 500, 740, 700, magenta), 0) << "the walker left its start";
  // The button's label reads "Clicks: 2".
  zelko::test::expected_match m = zelko::test::match_expected(
      img, 39, 137, 293, 78, source_dir() + "/tests/fixtures/expected/hello_button.png", 24);
  // An empty error means the fixture was found and compared with the screen region; the last
  // argument, 24, is passed through as the comparison's tolerance.
  EXPECT_EQ(m.error, "");
  // Up to 40 differing pixels are allowed, so small differences in text rendering still pass.
  EXPECT_LE(m.differing, 40) << "largest difference " << m.largest << " first at " << m.first_x << ","
                             << m.first_y;
}

// makebundle must refuse an existing target folder it did not create itself, exit non-zero with
// that message, and leave the folder's files untouched.
TEST(hello_game, makebundle_leaves_a_folder_it_did_not_make_alone) {
  zelko::test::temp_dir d;
  d.write("mine/notes.txt", "keep me");
  const std::string game = source_dir() + "/examples/hello";
  EXPECT_NE(run("python3 " + source_dir() + "/tools/makebundle.py " + game + " " + d.file("mine"), d.file("o.txt")),
            0);
  EXPECT_NE(test_bundle::read(d.file("o.txt")).find("not a bundle made by this tool"), std::string::npos);
  EXPECT_EQ(d.read("mine/notes.txt"), "keep me");
  // Nor a bundle inside the game folder, which making it would copy into itself.
  EXPECT_NE(run("python3 " + source_dir() + "/tools/makebundle.py " + game + " " + game + "/bundle", d.file("o.txt")),
            0);
  // The refusal must come before anything is written: no bundle folder may appear inside the
  // source game folder.
  EXPECT_FALSE(std::filesystem::exists(game + "/bundle"));
}

// The game is copied into the temp dir so the script edit below never touches the source tree.
TEST(hello_game, a_second_bundle_run_picks_up_an_edited_script) {
  zelko::test::temp_dir d;
  std::filesystem::copy(source_dir() + "/examples/hello", d.file("game"), std::filesystem::copy_options::recursive);
  // The first bundle is built from the template's own script; the second build writes into the
  // same bundle path, so the run shows whether a rebuild replaces the old script.
  make_bundle(d, d.file("game"));
  d.write("game/script/main.lua", "kxlog('edited game running')\n");
  const std::string bundle = make_bundle(d, d.file("game"));
  // Two frames are enough for the start script to run and log its line.
  ASSERT_EQ(run(binary_dir() + "/programs/zelko --headless --fast --frames 2 --bundle " + bundle + " --documents " +
                    d.file("docs"),
                d.file("out.txt")),
            0)
      << test_bundle::read(d.file("out.txt"));
  EXPECT_NE(test_bundle::read(d.file("out.txt")).find("edited game running"), std::string::npos);
}

}  // namespace
