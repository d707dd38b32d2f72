// The capture object from scripts: QR images written into Documents, and
// the scanner over the camera stand-in's frames, one per main-loop turn.
#include "app/shell/av_capture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/sound.h"
#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "platform/camera.h"
#include "platform/main_queue.h"
#include "platform/paths.h"
#include "support/code_images.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zelko::test {
namespace {

class AVCapture : public lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    script::registrar r(server.get());
    script::slot_function("zelko::av::pAVCapture")(r);
    platform::set_documents_path(docs.path());
    platform::clear_main_queue();
    soundFlag = false;  // no loader here; the count below shows each notice
    ASSERT_TRUE(run(R"(
      cap = zelko.av.pAVCapture.instance()
      got = {}
      function cap:onCaptureQRCode(t) got[#got + 1] = tostring(t) end
      function take() local g = table.concat(got, ','); got = {}; return g end
    )"));
  }
  void TearDown() override {
    av::press_scanner_close();
    platform::clear_main_queue();
    soundFlag = true;
    lua_fixture::TearDown();
  }

  // Runs main-loop turns until nothing waits (bounded).
  void settle() {
    for (int i = 0; i < 50 && platform::main_queue_pending(); ++i) platform::run_main_queue();
  }
  std::string take() { return eval("take()"); }

  void frame(const std::string& name, const platform::grey_image& image) {
    docs.write(name, grey_png(image));
  }
  // A frame four times as wide and three times as high as image, image in
  // its middle: inside the scan square, which takes the middle 100/320 of a
  // frame's width and more than a third of its height.
  static platform::grey_image centred(const platform::grey_image& image) {
    platform::grey_image g = blank_image(image.width * 4, image.height * 3);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        g.pixels[static_cast<size_t>(y + image.height) * g.width + x + image.width * 3 / 2] =
            image.pixels[static_cast<size_t>(y) * image.width + x];
      }
    }
    return g;
  }
  static platform::grey_image qr(const std::string& text) {
    platform::grey_image g = blank_image(240, 240);
    draw_qr(&g, text, 0, 0, 6);
    return centred(g);
  }

  temp_dir docs;
};

TEST_F(AVCapture, ScanSquareIsCentredAndScaledFromA320PointScreen) {
  av::scan_rect r = av::scan_square(320, 568);
  EXPECT_FLOAT_EQ(r.x, 110);
  EXPECT_FLOAT_EQ(r.y, 234);
  EXPECT_FLOAT_EQ(r.width, 100);
  EXPECT_FLOAT_EQ(r.height, 100);
}

TEST_F(AVCapture, WritesAQrImageThatReadsBack) {
  test::log_capture log;
  EXPECT_EQ(eval("tostring(cap:genQRCodeImage('qr/hello.png', 'hello 中文'))"), "true");
  platform::grey_image back;
  ASSERT_TRUE(platform::load_grey_image(docs.file("qr/hello.png"), &back));
  EXPECT_EQ(back.width, 1334);  // the root view's size before any window
  EXPECT_EQ(back.height, 750);
  EXPECT_EQ(platform::scan_codes(back), (std::vector<std::string>{"hello 中文"}));
  EXPECT_TRUE(log.contains("write to path: " + docs.file("qr/hello.png") + ", ret=1"));

  // An existing file is left as it is.
  docs.write("old.png", "not replaced");
  EXPECT_EQ(eval("tostring(cap:genQRCodeImage('old.png', 'new text'))"), "true");
  EXPECT_EQ(docs.read("old.png"), "not replaced");
  EXPECT_TRUE(log.contains("exits already"));

  for (const char* call : {"cap:genQRCodeImage('x.png', nil)", "cap:genQRCodeImage(nil, 'text')",
                           "cap:genQRCodeImage('../x.png', 'text')",
                           "cap:genQRCodeImage('/tmp/zelko-x.png', 'text')",
                           "cap:genQRCodeImage('a/../../x.png', 'text')"}) {
    EXPECT_EQ(eval(std::string("tostring(") + call + ")"), "false") << call;
  }
  EXPECT_FALSE(std::filesystem::exists(docs.file("x.png")));
  EXPECT_FALSE(std::filesystem::exists("/tmp/zelko-x.png"));
  // A folder that cannot be made: a file stands where it should be.
  docs.write("blocked", "file");
  EXPECT_EQ(eval("tostring(cap:genQRCodeImage('blocked/x.png', 'text'))"), "false");
}

TEST_F(AVCapture, FirstCodeIsReportedOnceWithOneSound) {
  frame("f/blank.png", blank_image(200, 200));
  frame("f/qr.png", qr("first code"));
  frame("f/qr2.png", qr("second code"));
  docs.write("camera.json", R"({"frames": ["f/blank.png", "f/qr.png", "f/qr2.png"]})");
  int sounds = av::notice_sounds_played();
  EXPECT_EQ(eval("tostring(cap:captureQRCode())"), "true");
  EXPECT_EQ(take(), "");  // never inside the call
  EXPECT_TRUE(av::scanner_open());
  settle();
  EXPECT_EQ(take(), "first code");
  EXPECT_EQ(av::notice_sounds_played(), sounds + 1);
  EXPECT_FALSE(av::scanner_open());
}

// A game that opens the scanner again in the refresh whose frame held a
// code (its step runs after the main loop's turn) still hears that code,
// on every scan of a long run.
TEST_F(AVCapture, TheCodeReadEndsTheScanInItsOwnTurn) {
  frame("blank.png", blank_image(200, 200));
  frame("qr.png", qr("read me"));
  docs.write("camera.json", R"({"frames": ["blank.png", "qr.png"]})");
  int sounds = av::notice_sounds_played();
  for (int scan = 1; scan <= 50; ++scan) {
    ASSERT_EQ(eval("tostring(cap:captureQRCode())"), "true");
    platform::run_main_queue();  // the blank frame
    EXPECT_EQ(take(), "") << "scan " << scan;
    platform::run_main_queue();  // the frame with the code
    ASSERT_EQ(take(), "read me") << "scan " << scan;
    ASSERT_FALSE(av::scanner_open()) << "scan " << scan;
    ASSERT_EQ(av::notice_sounds_played(), sounds + scan);
  }
  settle();
  EXPECT_EQ(take(), "");
}

TEST_F(AVCapture, BarcodeDigitsAndTwoCodesInOneFrame) {
  frame("ean.png", centred(ean13_image("4006381333931")));
  docs.write("camera.json", R"({"frames": ["ean.png"]})");
  eval("cap:captureQRCode()");
  settle();
  EXPECT_EQ(take(), "4006381333931");

  platform::grey_image two = blank_image(520, 260);
  draw_qr(&two, "left", 0, 0, 6);
  draw_qr(&two, "right", 260, 0, 6);
  std::vector<std::string> both = platform::scan_codes(two);
  ASSERT_EQ(both.size(), 2u);
  frame("two.png", centred(two));
  docs.write("camera.json", R"({"frames": ["two.png", "two.png"]})");
  eval("cap:captureQRCode()");
  settle();
  EXPECT_EQ(take(), both[0]);
}

// Codes are read only inside the centred scan square: on the 1334 x 750
// root view it is 417 x 417 points at (458.5, 166.5), so the frame's middle
// 31.25 % across and 55.6 % down.
TEST_F(AVCapture, OnlyCodesInsideTheScanSquareAreRead) {
  const av::scan_rect crop = av::scan_crop(av::scan_square(1334, 750), 1334, 750);
  EXPECT_FLOAT_EQ(crop.x, (1334 - 416.875f) / 2 / 1334);
  EXPECT_FLOAT_EQ(crop.y, (750 - 416.875f) / 2 / 750);
  EXPECT_FLOAT_EQ(crop.width, 416.875f / 1334);
  EXPECT_FLOAT_EQ(crop.height, 416.875f / 750);

  platform::grey_image code = blank_image(240, 240);
  draw_qr(&code, "in the corner", 0, 0, 6);
  platform::grey_image corner = blank_image(960, 720);
  draw_qr(&corner, "in the corner", 0, 0, 6);
  ASSERT_EQ(platform::scan_codes(corner), (std::vector<std::string>{"in the corner"}));
  frame("corner.png", corner);
  frame("middle.png", centred(code));
  docs.write("camera.json", R"({"frames": ["corner.png"]})");
  eval("cap:captureQRCode()");
  settle();
  EXPECT_EQ(take(), "nil");  // the frames ran out without a code in the square
  docs.write("camera.json", R"({"frames": ["corner.png", "middle.png"]})");
  eval("cap:captureQRCode()");
  settle();
  EXPECT_EQ(take(), "in the corner");

  // The crop itself: whole pixels outward, clamped to the image.
  platform::grey_image ramp = blank_image(10, 4);
  for (size_t i = 0; i < ramp.pixels.size(); ++i) ramp.pixels[i] = static_cast<uint8_t>(i);
  platform::grey_image part = platform::crop_grey(ramp, 0.15f, 0.25f, 0.2f, 0.5f);
  EXPECT_EQ(part.width, 3);   // columns 1..3
  EXPECT_EQ(part.height, 2);  // rows 1..2
  EXPECT_EQ(part.pixels, (std::vector<uint8_t>{11, 12, 13, 21, 22, 23}));
  EXPECT_EQ(platform::crop_grey(ramp, -1, -1, 5, 5).pixels, ramp.pixels);
  EXPECT_EQ(platform::crop_grey(ramp, 0.5f, 0.5f, 0, 0.5f).width, 0);
}

TEST_F(AVCapture, ClosingReportsNilWithoutSound) {
  frame("blank.png", blank_image(100, 100));
  docs.write("camera.json", R"({"frames": ["blank.png"], "close_when_done": false})");
  int sounds = av::notice_sounds_played();
  eval("cap:captureQRCode()");
  settle();
  EXPECT_EQ(take(), "");
  EXPECT_TRUE(av::scanner_open());
  EXPECT_TRUE(av::press_scanner_close());
  EXPECT_EQ(take(), "nil");
  EXPECT_FALSE(av::press_scanner_close());
  EXPECT_EQ(av::notice_sounds_played(), sounds);
  // The player who closes once the frames run out, and a missing frame file.
  docs.write("camera.json", R"({"frames": ["missing.png", "../outside.png"]})");
  eval("cap:captureQRCode()");
  settle();
  EXPECT_EQ(take(), "nil");
}

TEST_F(AVCapture, ASecondScanReplacesTheFirstSilently) {
  frame("a.png", qr("from the first"));
  docs.write("camera.json", R"({"frames": ["a.png"]})");
  eval("cap:captureQRCode()");
  frame("b.png", qr("from the second"));
  docs.write("camera.json", R"({"frames": ["b.png"]})");
  eval("cap:captureQRCode()");
  settle();
  EXPECT_EQ(take(), "from the second");
}

TEST_F(AVCapture, ARefusedCameraStillOffersClose) {
  test::log_capture log;
  docs.write("camera.json", R"({"authorized": false, "close_when_done": false})");
  eval("cap:captureQRCode()");
  settle();
  EXPECT_TRUE(log.contains("Denied or Restricted"));
  EXPECT_TRUE(log.contains("请开启相机权限"));
  EXPECT_TRUE(log.contains("close button"));
  EXPECT_TRUE(av::scanner_open());
  EXPECT_TRUE(av::press_scanner_close());
  EXPECT_EQ(take(), "nil");
}

TEST_F(AVCapture, ASecondCaptureObjectIsAScriptError) {
  EXPECT_FALSE(run("local c = zelko.av.pAVCapture()"));
  EXPECT_EQ(eval("tostring(zelko.av.pAVCapture.instance() == cap)"), "true");
}

}  // namespace
}  // namespace zelko::test
