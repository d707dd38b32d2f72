// The cut window: corner offsets clamped into the node and kept as
// fractions, and the pixels of an image cut (not stretched) by its corners.
#include "gui/cut_window.h"

#include "gui_fixture.h"

namespace zelko::gui {
namespace {

using CutTest = test::GuiTest;

TEST_F(CutTest, CornerOffsetsClampIntoTheNode) {
  pPtr<pCutWnd> c(new pCutWnd());
  c->setSize(100, 100);
  c->setTopLeftOffset(-5, 500);
  EXPECT_EQ(c->topLeft().x, 0); EXPECT_EQ(c->topLeft().y, 1);
  c->setTopRightOffset(10, 0);
  EXPECT_FLOAT_EQ(c->topRight().x, 0.9f); EXPECT_EQ(c->topRight().y, 0);
  c->setBottomLeftOffset(25, 10);
  EXPECT_FLOAT_EQ(c->bottomLeft().x, 0.25f); EXPECT_FLOAT_EQ(c->bottomLeft().y, 0.9f);
  c->setBottomRightOffset(200, 50);
  EXPECT_EQ(c->bottomRight().x, 0); EXPECT_FLOAT_EQ(c->bottomRight().y, 0.5f);
  // A node without area divides nothing.
  c->setSize(0, 0);
  c->setTopLeftOffset(5, 5);
  c->setBottomRightOffset(5, 5);
  EXPECT_EQ(c->topLeft().x, 0); EXPECT_EQ(c->bottomRight().y, 0);
}

TEST_F(CutTest, TheImageIsCutByItsCorners) {
  // Left half red, right half blue.
  std::vector<uint8_t> px(16 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &px[(y * 16 + x) * 4];
      p[0] = x < 8 ? 255 : 0, p[1] = 0, p[2] = x < 8 ? 0 : 255, p[3] = 255;
    }
  files->bundle.write("halves.png", zelko::test::write_png(px, 16, 16, 4));
  pPtr<world::pTexture> tex = loaded("ui:halves.png");
  pPtr<pCutWnd> c(new pCutWnd());
  c->setSize(100, 100);
  c->setPosition(20, 20);
  c->setImage("ui:halves.png");
  // The right edge comes in to the middle: only the red half remains.
  c->setTopRightOffset(50, 0);
  c->setBottomRightOffset(50, 0);
  world->getUIRoot()->addChild(c.get());
  frame();
  EXPECT_EQ(rgb(40, 70), 0xFF0000u);
  EXPECT_EQ(rgb(100, 70), 0x000000u);
}

}  // namespace
}  // namespace zelko::gui
