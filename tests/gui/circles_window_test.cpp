// The circles and scratch windows: painted discs and the squares a changed
// circle skips, the first circle filled whole, painting bounded by the
// pixel buffer, saveChange before initialize; the scratch cover, alpha by
// distance, the covered fraction, one scratch per drawn frame and small
// brushes.
#include "gui/circles_window.h"

#include <cstring>
#include <limits>

#include "gui_fixture.h"

namespace zelko::gui {
namespace {

class CirclesTest : public test::GuiTest {
 protected:
  // Alpha of the pixel (c, row) of a window's pixels.
  static int alpha(render::pTextureData* pixels, int c, int row) { return byte(pixels, c, row, 3); }
  static int byte(render::pTextureData* pixels, int c, int row, int k) {
    render::lock_record rec;
    EXPECT_TRUE(pixels->lock(&rec));
    int v = static_cast<const uint8_t*>(rec.bits)[row * rec.pitch + c * 4 + k];
    pixels->unlock();
    return v;
  }
  // Clears every pixel to transparent.
  static void clear(render::pTextureData* pixels) {
    render::lock_record rec;
    ASSERT_TRUE(pixels->lock(&rec));
    std::memset(rec.bits, 0, static_cast<size_t>(rec.pitch) * static_cast<size_t>(pixels->height()));
    pixels->unlock();
  }
};

TEST_F(CirclesTest, AFirstCircleFillsItsWholeDisc) {
  pPtr<pCirclesWnd> w(new pCirclesWnd());
  w->initialize(100, 100);
  ASSERT_TRUE(w->pixels());
  int id = w->addCircle(50, 50, 10);
  EXPECT_EQ(id, 1);
  w->saveChange();
  render::pTextureData* px = w->pixels();
  EXPECT_EQ(alpha(px, 50, 50), 255);  // the centre too
  EXPECT_EQ(alpha(px, 40, 50), 255);
  EXPECT_EQ(alpha(px, 59, 50), 255);
  EXPECT_EQ(alpha(px, 60, 50), 0);
  EXPECT_EQ(alpha(px, 41, 41), 0);  // outside the disc
  // changeCircle to 20 skips the square [43, 57) x [43, 57) painted before.
  EXPECT_TRUE(w->changeCircle(id, 20));
  EXPECT_FALSE(w->changeCircle(7, 20));
  clear(px);
  w->saveChange();
  EXPECT_EQ(alpha(px, 50, 50), 0);
  EXPECT_EQ(alpha(px, 43, 43), 0);
  EXPECT_EQ(alpha(px, 42, 50), 255);
  EXPECT_EQ(alpha(px, 57, 50), 255);
  EXPECT_EQ(alpha(px, 31, 50), 255);
}

TEST_F(CirclesTest, PaintFillsOnlyTransparentPixelsInThePaintColour) {
  pPtr<pCirclesWnd> w(new pCirclesWnd());
  w->setColor(0x80FF0000);
  EXPECT_EQ(w->getColor(), 0xFFFFFFFFu);  // the node's colour stays
  EXPECT_EQ(w->paintColor(), 0x80FF0000u);
  w->initialize(40, 40);
  w->addCircle(20, 20, 5);
  w->saveChange();
  EXPECT_EQ(byte(w->pixels(), 20, 20, 0), 255);
  EXPECT_EQ(byte(w->pixels(), 20, 20, 3), 128);
  w->setColor(0xFF00FF00);
  w->addCircle(20, 20, 8);
  w->saveChange();
  EXPECT_EQ(byte(w->pixels(), 20, 20, 0), 255);  // painted before: stays red
  EXPECT_EQ(byte(w->pixels(), 13, 20, 1), 255);  // new ring: green
  EXPECT_EQ(w->getMaskTexture().get(), w->texture());
}

TEST_F(CirclesTest, PaintingStaysInsideItsPixelsWhateverTheNodeSize) {
  pPtr<pCirclesWnd> w(new pCirclesWnd());
  w->saveChange();  // nothing to save
  w->addCircle(5, 5, 3);
  w->saveChange();  // before initialize: nothing painted, no crash
  w->initialize(16, 16);
  w->setSize(4000, 4000);  // a resize after initialize
  w->addCircle(15, 15, 3000);
  w->addCircle(-1e12f, 1e12f, 1e12f);
  w->saveChange();
  EXPECT_EQ(alpha(w->pixels(), 15, 15), 255);
  EXPECT_EQ(alpha(w->pixels(), 0, 0), 255);
  // Sizes without area or too large are refused.
  pPtr<pCirclesWnd> bad(new pCirclesWnd());
  bad->initialize(0, 10);
  bad->initialize(10, 1e9f);
  EXPECT_EQ(bad->pixels(), nullptr);
}

// A circle whose radius kept growing (a reveal left running) passes what an
// int holds, and a radius may be no number: the square painted before is
// still skipped and the rest of the disc painted.
TEST_F(CirclesTest, ACircleGrownPastAnIntSkipsTheSquarePaintedBefore) {
  struct grown {
    float x, first, second;
    int probe_x;  // column probed on row 50
    int alpha;    // 0: inside the skipped square
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const grown cases[] = {
      {50, 1e10f, 10, 50, 0},     // the square covers the whole new disc
      {50, 3.5e9f, 10, 50, 0},    // half its side passes an int
      {50, inf, 10, 50, 0},
      {50, nan, 10, 50, 255},     // no square: the disc is filled whole
      {50, -1e10f, 10, 50, 255},
      // Centre far to the right: the square's right edge passes an int.
      {1e9f, 2e9f, 1e9f + 100, 0, 0},
  };
  for (const grown& g : cases) {
    SCOPED_TRACE(testing::Message() << g.x << " " << g.first << " " << g.second);
    pPtr<pCirclesWnd> w(new pCirclesWnd());
    w->initialize(100, 100);
    int id = w->addCircle(g.x, 50, g.first);
    w->saveChange();
    clear(w->pixels());
    EXPECT_TRUE(w->changeCircle(id, g.second));
    w->saveChange();
    EXPECT_EQ(alpha(w->pixels(), g.probe_x, 50), g.alpha);
  }
}

TEST_F(CirclesTest, AnotherWindowTakesThePaintedMask) {
  pPtr<pCirclesWnd> mask(new pCirclesWnd());
  mask->initialize(20, 20);
  pPtr<pWindow> w(new pWindow());
  w->setAlphaWindow(mask.get());
  w->setAlphaWindow(nullptr);
  pPtr<pWindow> plain(new pWindow());
  w->setAlphaWindow(plain.get());  // no mask: nothing changes
  EXPECT_NE(w->pictureControl(), nullptr);
}

TEST_F(CirclesTest, TheCirclesWindowDrawsItsPaint) {
  pPtr<pCirclesWnd> w(new pCirclesWnd());
  w->setPosition(10, 10);
  w->setColor(0xFF00FF00);
  w->initialize(60, 60);
  w->addCircle(30, 30, 20);
  w->saveChange();
  world->getUIRoot()->addChild(w.get());
  frame();
  EXPECT_EQ(rgb(40, 40), 0x00FF00u);
  EXPECT_EQ(rgb(12, 12), 0x000000u);
  // An uninitialised circles window draws nothing.
  pPtr<pCirclesWnd> empty(new pCirclesWnd());
  empty->setSize(30, 30);
  empty->setPosition(120, 10);
  world->getUIRoot()->addChild(empty.get());
  frame();
  EXPECT_EQ(rgb(130, 20), 0x000000u);
}

class ScratchTest : public CirclesTest {};

TEST_F(ScratchTest, TheCoverAndAlphaByDistance) {
  pPtr<pScratchWnd> w(new pScratchWnd());
  EXPECT_EQ(w->getScratchPercent(), 0);  // nothing covered yet
  w->setSize(100, 100);
  ASSERT_TRUE(w->initScratch(30));
  EXPECT_EQ(w->total(), 10000);
  EXPECT_EQ(w->getScratchPercent(), 1);
  EXPECT_EQ(byte(w->pixels(), 5, 5, 0), 74);
  EXPECT_EQ(alpha(w->pixels(), 5, 5), 255);
  // A scratch before the window was drawn does nothing.
  w->scratch(50, 50, true);
  EXPECT_EQ(w->getScratchPercent(), 1);
  w->markDrawn();
  w->scratch(50, 50, true);
  // 255 / 30 = 8: alpha 0 below distance 17, else truncate(d x 8), 240 at 30.
  EXPECT_EQ(alpha(w->pixels(), 50, 50), 0);
  EXPECT_EQ(alpha(w->pixels(), 66, 50), 0);
  EXPECT_EQ(alpha(w->pixels(), 67, 50), 136);
  EXPECT_EQ(alpha(w->pixels(), 50, 20), 240);
  EXPECT_EQ(alpha(w->pixels(), 50, 19), 255);
  float after = w->getScratchPercent();
  EXPECT_LT(after, 1);
  // The second scratch in the same frame does nothing; the same spot again
  // after a draw lowers nothing further.
  w->scratch(50, 50, true);
  w->markDrawn();
  w->scratch(50, 50, true);
  EXPECT_EQ(w->getScratchPercent(), after);
}

TEST_F(ScratchTest, MovesStampAlongThePathAndSmallBrushesEnd) {
  pPtr<pScratchWnd> w(new pScratchWnd());
  w->setSize(100, 40);
  ASSERT_TRUE(w->initScratch(6));
  w->markDrawn();
  w->scratch(10, 20, false);
  w->markDrawn();
  w->scratch(90, 20, false);
  // Stamps every 2 pixels between the two points cleared the line.
  for (int c = 10; c <= 90; c += 5) EXPECT_EQ(alpha(w->pixels(), c, 20), 0) << c;
  // Brushes of 0 to 2 pixels neither divide by zero nor loop.
  for (int r : {0, 1, 2}) {
    ASSERT_TRUE(w->initScratch(r));
    w->markDrawn();
    w->scratch(5, 5, false);
    w->markDrawn();
    w->scratch(95, 35, false);
    w->markDrawn();
    w->scratch(95, 1, true);
  }
  // A far jump ends (bounded stamps) and a window without area is refused.
  ASSERT_TRUE(w->initScratch(3));
  w->markDrawn();
  w->scratch(1, 1, false);
  w->markDrawn();
  w->scratch(1e9f, 1, false);
  pPtr<pScratchWnd> flat(new pScratchWnd());
  flat->setSize(0, 10);
  EXPECT_FALSE(flat->initScratch(5));
}

TEST_F(ScratchTest, TouchesThroughTheWorldScratchTheCover) {
  pPtr<pScratchWnd> w(new pScratchWnd());
  w->setSize(100, 100);
  w->setPosition(50, 20);
  world->getUIRoot()->addChild(w.get());
  ASSERT_TRUE(w->initScratch(30));
  frame();
  EXPECT_EQ(rgb(100, 70), 0x4A4A4Au);
  EXPECT_TRUE(w->isDrawn());
  tap(100, 70);  // the click ends a stroke at the window's centre
  EXPECT_EQ(alpha(w->pixels(), 50, 50), 0);
  frame();
  EXPECT_EQ(rgb(100, 70), 0x000000u);
}

}  // namespace
}  // namespace zelko::gui
