// The progress bar: clamping, fill sizes and offsets both ways, the gaps,
// the queue order of its pictures, and the fill's pixels.
#include "gui/progress.h"

#include <cmath>
#include <limits>

#include "gui_fixture.h"

namespace zelko::gui {
namespace {

using ProgressTest = test::GuiTest;

TEST_F(ProgressTest, PercentsAreClamped) {
  pPtr<pProgress> p(new pProgress());
  struct clamp_case {
    float in, out;
  } cases[] = {{1.5f, 1}, {-0.2f, 0}, {0, 0}, {0.25f, 0.25f}, {1, 1}, {std::nanf(""), 0},
               {std::numeric_limits<float>::infinity(), 1}};
  for (const auto& c : cases) {
    p->setPercent(c.in);
    EXPECT_EQ(p->getPercent(), c.out) << c.in;
    p->setVirPercent(c.in);
    EXPECT_EQ(p->virtualPercent(), c.out) << c.in;
  }
}

TEST_F(ProgressTest, FillsGrowRightOrUpFromTheBottomInQueueOrder) {
  pPtr<pProgress> p(new pProgress());
  p->setSize(200, 100);
  p->setPercent(0.5f);
  p->setVirPercent(0.75f);
  world->getUIRoot()->addChild(p.get());
  frame();
  // Without self or over image only the two fills: virtual first.
  auto items = queued();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], p->getVirPicture());
  EXPECT_EQ(items[1], p->getFillPicture());
  EXPECT_EQ(p->getFillPicture()->rect(), (pRect{2, 2, 96, 96}));
  EXPECT_EQ(p->getFillPicture()->textureRect(), (pRect{0, 0, 0.5f, 1}));
  EXPECT_EQ(p->getVirPicture()->rect(), (pRect{2, 2, 146, 96}));
  EXPECT_EQ(p->getVirPicture()->color >> 24, 125u);
  // Vertical: height 100, gaps 2, percent 0.5: 48 high with its top at 50.
  p->setVertical(true);
  EXPECT_TRUE(p->getSelfPicture()->isYSplit());
  EXPECT_FALSE(p->getSelfPicture()->isXSplit());
  frame();
  EXPECT_EQ(p->getFillPicture()->rect(), (pRect{2, 50, 196, 48}));
  // The gaps move both fills by their change.
  p->setVertical(false);
  p->setFillGapX(5);
  frame();
  EXPECT_EQ(p->getFillPicture()->rect().x, 5);
  EXPECT_EQ(p->getVirPicture()->rect().x, 5);
  // Self and over pictures join when they have images: all four in order.
  solid_png("back.png", 4, 4, 0xFF202020);
  p->setPicture("ui:back.png", "ui:back.png");
  p->setOverPicture("ui:back.png");
  frame();
  items = queued();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], p->getSelfPicture());
  EXPECT_EQ(items[3], p->getOverPicture());
}

TEST_F(ProgressTest, TheFillShowsItsColourUpToThePercent) {
  pPtr<pProgress> p(new pProgress());
  p->setSize(100, 20);
  p->setPosition(10, 10);
  p->setPercent(0.5f);
  p->getFillPicture()->setColor(0xFFFF0000);
  p->getVirPicture()->setColor(0);
  world->getUIRoot()->addChild(p.get());
  frame();
  EXPECT_EQ(rgb(20, 20), 0xFF0000u);
  EXPECT_EQ(rgb(80, 20), 0x000000u);
}

}  // namespace
}  // namespace zelko::gui
