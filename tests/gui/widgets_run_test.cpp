// The demo's widgets through the real program: replayed touches click the
// button, the check group and the grid, text and key lines type into the
// edit field; the script logs each event once, in order, and the last
// frame shows the pressed button and the checked box.
#include <gtest/gtest.h>

#include <string>

#include "support/app_bundle.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace zelko::gui {
namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(WidgetsRun, ReplayedInputReachesEachWidgetOnceInOrder) {
  test::temp_dir d;
  // Screen points; the 1334 x 750 screen shows the design 1366 x 768 at
  // 0.9765625, the widget panels at design (740, 10) and (1140, 10).
  d.write("in.txt",
          "# the button, the second check box, the edit field\n"
          "10 touch down 1 800 45\n12 touch up 1 800 45\n"
          "40 touch down 1 840 100\n42 touch up 1 840 100\n"
          "70 touch down 1 800 160\n72 touch up 1 800 160\n"
          "80 text h\xC3\xA9llo\n90 key backspace\n"
          "# two grid cells, then the button held down to the end\n"
          "100 touch down 1 1140 45\n102 touch up 1 1140 45\n"
          "130 touch down 1 1240 95\n132 touch up 1 1240 95\n"
          "160 touch down 1 800 45\n");
  std::string shot = d.file("shot.png");
  std::string cmd = test::binary_dir() + "/programs/zelko --headless --fast --frames 200 --bundle " +
                    test::binary_dir() + "/demo/bundle --documents " + d.file("docs") + " --input " +
                    d.file("in.txt") + " --screenshot " + shot + " >" + d.file("out.txt") + " 2>&1";
  int status = std::system(cmd.c_str());
  std::string out = test::test_bundle::read(d.file("out.txt"));
  ASSERT_EQ(status, 0) << out;
  test::expect_in_order(out, {"demo: widgets ready", "demo: button clicked, progress 0.25", "demo: check 2 on",
                              "demo: check 1 off", "demo: check 3 off", "[showKeyboard] show 1",
                              "demo: edit text [h\xC3\xA9llo]", "demo: edit text [h\xC3\xA9ll]",
                              "demo: grid cell 0,0 on", "demo: grid cell 1,2 on", "screenshot written"});
  EXPECT_EQ(count(out, "demo: button clicked"), 1u) << out;
  EXPECT_EQ(count(out, "demo: check 2 on"), 1u) << out;
  EXPECT_EQ(count(out, "demo: grid cell"), 2u) << out;
  EXPECT_EQ(out.find("script error"), std::string::npos) << out;
  test::screenshot img = test::decode_screenshot(test::test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  // Corners clear of the widgets' labels.
  EXPECT_EQ(img.rgb(738, 25), 0xF08020u);   // the button, pressed
  EXPECT_EQ(img.rgb(810, 82), 0x30C050u);   // the second box, checked
  EXPECT_EQ(img.rgb(737, 82), 0x303848u);   // the first box, unchecked
  EXPECT_EQ(img.rgb(1140, 45), 0x4070E0u);  // a lit grid cell
  EXPECT_EQ(img.rgb(1190, 45), 0x303848u);  // a dark one
}

}  // namespace
}  // namespace zelko::gui
