// The scene camera: its step against values computed here from the same
// formula, a target on the focus, a run speed of 0, the clamping, and a
// zero screen height.
#include "world/map/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "map_fixture.h"
#include "world/map/scene.h"

namespace zelko::world {
namespace {

using test::make_scene;
using test::open_rows;

TEST(CameraTest, EasesTheStandingTargetTowardsTheFocus) {
  pPtr<pScene> s = make_scene(open_rows(200, 100));  // 3200 x 1600
  s->pObject::setPosition(-1000, -400);
  s->updateTransform(false);
  pPtr<test::test_char> c(new test::test_char());
  c->setRunSpeed(300);
  c->setPosition(1500, 900);
  s->setupCamera(c.get());
  s->getCamera()->followOn(1024, 768);
  // Focus (1024/3, 384) on screen is (1341.33, 784) in the scene.
  float fx = 1024.0f / 3 + 1000, fy = 384 + 400;
  float d = std::sqrt((fx - 1500) * (fx - 1500) + (fy - 900) * (fy - 900));
  float R = static_cast<float>(768 * 0.3);
  float step = std::min(d / R * 10.0f, d);
  EXPECT_NEAR(s->getX(false), -1000 + (fx - 1500) * step / d, 1e-3);
  EXPECT_NEAR(s->getY(false), -400 + (fy - 900) * step / d, 1e-3);
}

TEST(CameraTest, EdgeCases) {
  pPtr<pScene> s = make_scene(open_rows(200, 100));
  s->updateTransform(false);
  pPtr<test::test_char> c(new test::test_char());
  c->setRunSpeed(300);
  s->setupCamera(c.get());
  // On the focus: no move.
  c->setPosition(1024.0f / 3, 384);
  s->getCamera()->setTarget(c.get());
  s->getCamera()->followOn(1024, 768);
  EXPECT_EQ(s->getX(false), 0);
  EXPECT_EQ(s->getY(false), 0);
  // Never shows anything left of or above the map.
  c->setPosition(0, 0);
  s->getCamera()->setTarget(c.get());
  s->getCamera()->followOn(1024, 768);
  EXPECT_LE(s->getX(false), 0);
  EXPECT_LE(s->getY(false), 0);
  // Run speed 0: the scene stays.
  c->setRunSpeed(0);
  c->setPosition(2000, 1000);
  s->pObject::setPosition(-100, -100);
  s->updateTransform(false);
  s->getCamera()->followOn(1024, 768);
  EXPECT_EQ(s->getX(false), -100);
  // A zero screen height gives no NaN.
  c->setRunSpeed(300);
  c->setPosition(2100, 1000);
  s->getCamera()->followOn(1024, 0);
  EXPECT_FALSE(std::isnan(s->getX(false)));
  EXPECT_FALSE(std::isnan(s->getY(false)));
  // A map smaller than the screen: the clamped bound or 0, whichever is smaller.
  pPtr<pScene> small = make_scene(open_rows(20, 10));
  small->updateTransform(false);
  small->setupCamera(c.get());
  small->getCamera()->followOn(1024, 768);
  EXPECT_EQ(small->getX(false), 0);
  EXPECT_EQ(small->getY(false), 0);
}

}  // namespace
}  // namespace zelko::world
