// The pie progress: angles brought into one turn (huge and infinite ones
// return at once), the fan's vertices for the table's angles, and the
// pixels of a quarter pie.
#include "gui/cake_progress.h"

#include <cmath>
#include <limits>

#include "gui_fixture.h"

namespace zelko::gui {
namespace {

TEST(CakeAngleTest, AnglesComeIntoOneTurn) {
  struct angle_case {
    float in, out;
  } cases[] = {
      {1.57075f, 1.57075f}, {7.85375f, 7.85375f}, {3.1415f, 3.1415f}, {0.0f, 6.283f},
      {-6.283f, 6.283f},    {14.0f, 14.0f - 6.283f},
  };
  for (const auto& c : cases) EXPECT_NEAR(pCakeProgress::wrapAngle(c.in), c.out, 1e-5) << c.in;
  // Huge and infinite angles return (one remainder, no loop).
  for (float huge : {1e30f, -1e30f, std::numeric_limits<float>::max()}) {
    float a = pCakeProgress::wrapAngle(huge);
    EXPECT_GE(a, pCakeProgress::k_low);
    EXPECT_LE(a, pCakeProgress::k_high);
  }
  EXPECT_EQ(pCakeProgress::wrapAngle(std::numeric_limits<float>::infinity()), pCakeProgress::k_low);
  EXPECT_EQ(pCakeProgress::wrapAngle(std::nanf("")), pCakeProgress::k_low);
  pPtr<pCakeProgress> c(new pCakeProgress());
  c->setAngle(2);
  c->setAngle(std::numeric_limits<float>::infinity());
  c->setAngle(-std::numeric_limits<float>::infinity());
  EXPECT_EQ(c->angle(), 2);
  c->setAngle(1e30f);
  EXPECT_EQ(c->angle(), 1e30f);
  float fan[7][2];
  pCakeProgress::fanVertices(c->angle(), fan);
  for (auto& v : fan) EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]));
  c->setStartAngle(0);
  EXPECT_NEAR(c->startAngle(), 6.283f, 1e-5);
}

TEST(CakeAngleTest, FanVerticesFollowTheAngle) {
  float fan[7][2];
  // Nothing visible: every vertex after the top centre on it.
  pCakeProgress::fanVertices(1.57075f, fan);
  for (int i = 2; i < 7; ++i) {
    EXPECT_NEAR(fan[i][0], 0.5f, 1e-3) << i;
    EXPECT_NEAR(fan[i][1], 0.0f, 1e-6) << i;
  }
  // The top-left quarter: centre, top centre, top-left, middle of the left.
  pCakeProgress::fanVertices(3.14150f, fan);
  EXPECT_EQ(fan[2][0], 0); EXPECT_EQ(fan[2][1], 0);
  EXPECT_EQ(fan[3][0], 0); EXPECT_NEAR(fan[3][1], 0.5f, 1e-3);
  // The full square: all four corners.
  pCakeProgress::fanVertices(7.85375f, fan);
  const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fan[2 + i][0], corners[i][0]);
    EXPECT_EQ(fan[2 + i][1], corners[i][1]);
  }
  EXPECT_NEAR(fan[6][0], 0.5f, 1e-3);
  // 0 is taken as 6.283: three corners, up to the middle of the right edge.
  pCakeProgress::fanVertices(0, fan);
  EXPECT_EQ(fan[4][0], 1); EXPECT_EQ(fan[4][1], 1);
  EXPECT_EQ(fan[5][0], 1); EXPECT_NEAR(fan[5][1], 0.5f, 1e-3);
}

using CakeTest = test::GuiTest;

TEST_F(CakeTest, AQuarterPieFillsTheTopLeft) {
  pPtr<pCakeProgress> c(new pCakeProgress());
  c->setSize(100, 100);
  c->setPosition(50, 20);
  c->setColor(0xFF0000FF);
  c->setAngle(3.1415f);
  world->getUIRoot()->addChild(c.get());
  frame();
  EXPECT_EQ(rgb(60, 30), 0x0000FFu);   // top-left quarter
  EXPECT_EQ(rgb(140, 30), 0x000000u);  // top-right
  EXPECT_EQ(rgb(60, 110), 0x000000u);  // bottom-left
  // A cake whose image is still loading draws nothing that frame.
  solid_png("pie.png", 4, 4, 0xFFFFFFFF);
  c->setImage("ui:pie.png");
  c->setAngle(7.85375f);
  frame();
  EXPECT_EQ(rgb(60, 30), 0x000000u);
}

}  // namespace
}  // namespace zelko::gui
