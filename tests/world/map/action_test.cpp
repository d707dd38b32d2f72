// Character actions driven through a character's update: the run action's
// line-up table, the animation action's repeats and hold, the path action
// landing on each point and stopping once, the follow action, and the
// character's own action rules (replacement, an onStop that starts another
// action, leaving the scene).
#include "world/map/action.h"

#include <gtest/gtest.h>

#include <cmath>

#include "map_fixture.h"
#include "world/map/movctrl.h"
#include "world/map/scene.h"

namespace zelko::world {
namespace {

using test::make_scene;
using test::open_rows;
using test::test_char;

constexpr float kStep = 1.0f / 30;

// Counts its stops (and may start another action from its stop).
template <class Base>
class counting : public Base {
 public:
  void onStop() override {
    ++stops;
    Base::onStop();
    if (next && then_on) then_on->doAction(next.get());
  }
  int stops = 0;
  pPtr<pAction> next;
  pCharBase* then_on = nullptr;
};

pPtr<test_char> character_at(float x, float y) {
  pPtr<test_char> c(new test_char());
  c->setPosition(x, y);
  c->setRunSpeed(300);
  return c;
}

TEST(RunActionTest, LinesUpWithANodeOrFinishesWhenFarToTheSide) {
  struct line_up_case {
    float node_dx, node_dy;
    bool moves_down;
  } cases[] = {{10, 30, true}, {40, 10, false}};
  for (const auto& k : cases) {
    pPtr<test_char> c = character_at(100, 100);
    pPtr<pObject> node(new pObject());
    node->setPosition(100 + k.node_dx, 100 + k.node_dy);
    pPtr<pMoveAction> a(new pMoveAction());
    a->setup(c.get(), 500, 500, 60, "run");
    a->set_dest_object(node.get());
    a->set_distance(50);
    c->doAction(a.get());
    c->onUpdate(kStep);
    if (k.moves_down) {
      EXPECT_EQ(c->getX(false), 100);
      EXPECT_EQ(c->getY(false), 102);  // 60 / 30 pixels straight down
      EXPECT_FALSE(a->isFinished());
    } else {
      EXPECT_TRUE(a->isFinished());
      EXPECT_EQ(c->getY(false), 100);
    }
    c->doAction(nullptr);
  }
}

TEST(RunActionTest, RunsToItsPointAndStopsOnce) {
  pPtr<test_char> c = character_at(0, 0);
  pPtr<counting<pMoveAction>> a(new counting<pMoveAction>());
  a->setup(c.get(), 30, 40, 300, "run");
  ASSERT_EQ(a->path->size(), 2);
  c->doAction(a.get());
  EXPECT_EQ(c->getAnimation(), std::string("run"));
  for (int i = 0; i < 10; ++i) c->onUpdate(kStep);
  EXPECT_EQ(c->getX(false), 30);
  EXPECT_EQ(c->getY(false), 40);
  EXPECT_EQ(a->stops, 1);
  EXPECT_EQ(c->getAction(), nullptr);
  EXPECT_EQ(c->getAnimation(), std::string("guard"));
}

TEST(NormalActionTest, RepeatsAndHold) {
  struct repeat_case {
    int repeat;
    bool hold;
    int ends_to_finish;  // -1: never
  } cases[] = {{2, false, 2}, {1, false, 1}, {0, false, 1}, {-1, false, -1}, {1, true, -1}};
  for (const auto& k : cases) {
    pPtr<test_char> c = character_at(0, 0);
    c->frames = 4;
    pPtr<pNormalAction> a(new pNormalAction());
    EXPECT_TRUE(a->setup(c.get(), "attack", k.repeat, k.hold));
    c->doAction(a.get());
    int ends = 0;
    for (; ends < 5 && !a->isFinished(); ++ends) {
      c->frame = 4;  // the animation reached its end
      a->step();
    }
    if (k.ends_to_finish < 0) {
      EXPECT_FALSE(a->isFinished()) << k.repeat;
    } else {
      EXPECT_EQ(ends, k.ends_to_finish) << k.repeat;
    }
    if (k.hold) {
      EXPECT_EQ(a->holding, 1);
      EXPECT_EQ(c->frame, 3);  // the last frame
    }
    // Character and current action hold each other: an endless action is
    // stopped before both are dropped.
    c->doAction(nullptr);
  }
}

// An animation action can be handed over again once it has finished, after
// its stop or from its own "onFinish" (a game replaying an attack): it plays
// again until its animation ends again, instead of being let go at the next
// update because it was still marked finished.
TEST(NormalActionTest, HandedOverAgainItPlaysAgain) {
  class replaying : public counting<pNormalAction> {
   public:
    void onFinish() override {
      counting<pNormalAction>::onFinish();
      ++finishes;
      if (replay_on_finish && finishes == 1) character->doAction(this);
    }
    bool replay_on_finish = false;
    int finishes = 0;
  };
  for (bool on_finish : {false, true}) {
    SCOPED_TRACE(on_finish ? "from onFinish" : "after the stop");
    pPtr<test_char> c = character_at(0, 0);
    c->frames = 4;
    pPtr<replaying> a(new replaying());
    a->replay_on_finish = on_finish;
    a->setup(c.get(), "attack", 1, false);
    c->doAction(a.get());
    c->frame = 4;  // the animation reached its end
    c->onUpdate(kStep);
    EXPECT_EQ(a->finishes, 1);
    if (!on_finish) {
      c->onUpdate(kStep);  // stopped and let go
      EXPECT_EQ(c->getAction(), nullptr);
      EXPECT_EQ(a->stops, 1);
      c->doAction(a.get());
    }
    c->frame = 0;
    EXPECT_FALSE(a->isFinished());
    for (int i = 0; i < 3; ++i) c->onUpdate(kStep);
    EXPECT_EQ(c->getAction(), a.get());
    EXPECT_STREQ(c->getAnimation(), "attack");
    EXPECT_EQ(a->stops, on_finish ? 0 : 1);
    // Its end comes again: finished, then stopped once more.
    c->frame = 4;
    c->onUpdate(kStep);
    c->onUpdate(kStep);
    EXPECT_EQ(a->finishes, 2);
    EXPECT_EQ(a->stops, on_finish ? 1 : 2);
    EXPECT_EQ(c->getAction(), nullptr);
    EXPECT_STREQ(c->getAnimation(), "guard");
  }
}

TEST(AstarRunActionTest, WalksEveryPointAndStopsOnce) {
  pPtr<pScene> s = make_scene({"0000000000", "0000100000", "0000100000", "0000100000", "0000000000"});
  pPtr<test_char> c = character_at(24, 40);
  c->setID(1);
  s->addPlayer(c.get(), false);
  pPtr<counting<pAstarRunAction>> a(new counting<pAstarRunAction>());
  ASSERT_TRUE(a->setup(c.get(), s.get(), 140, 40, 150, "walk", 0));
  std::vector<pPoint> want = a->path->points;
  ASSERT_GE(want.size(), 3u);
  c->doAction(a.get());
  size_t next = 1;
  for (int i = 0; i < 400 && c->getAction(); ++i) {
    c->onUpdate(kStep);
    if (next < want.size() && c->getX(false) == want[next].x && c->getY(false) == want[next].y) ++next;
  }
  EXPECT_EQ(next, want.size());  // landed exactly on every point, in order
  EXPECT_EQ(a->stops, 1);
  // A radius larger than the distance left: finished without moving. The
  // largest ones square past 32 bits.
  for (int radius : {200, 46341, 2147483647}) {
    pPtr<pAstarRunAction> b(new pAstarRunAction());
    c->setPosition(24, 40);
    ASSERT_TRUE(b->setup(c.get(), s.get(), 140, 40, 150, "walk", radius));
    c->doAction(b.get());
    c->onUpdate(kStep);
    EXPECT_TRUE(b->isFinished()) << radius;
    EXPECT_EQ(c->getX(false), 24) << radius;
    c->doAction(nullptr);
  }
}

TEST(AstarRunActionTest, ZeroSpeedAndZeroLengthNeverGiveNaN) {
  pPtr<pScene> s = make_scene(open_rows(10, 5));
  pPtr<test_char> c = character_at(8, 8);
  pPtr<pAstarRunAction> a(new pAstarRunAction());
  ASSERT_TRUE(a->setup(c.get(), s.get(), 120, 8, 0, "walk", 0));
  c->doAction(a.get());
  for (int i = 0; i < 5; ++i) c->onUpdate(kStep);
  EXPECT_FALSE(std::isnan(c->getX(false)));
  EXPECT_EQ(c->getX(false), 8);
  // A path whose two points coincide.
  a->path->points = {{8, 8}, {8, 8}};
  a->speed = 90;
  a->start();
  a->step();
  EXPECT_FALSE(std::isnan(c->getX(false)));
  EXPECT_TRUE(a->isFinished());
  c->doAction(nullptr);
  // A scene without a map refuses the action.
  pPtr<pScene> empty(new pScene());
  EXPECT_FALSE(pPtr<pAstarRunAction>(new pAstarRunAction())->setup(c.get(), empty.get(), 1, 1, 10, "w", 0));
}

TEST(FollowActionTest, StopsOnTheFollowPointAndStaysCurrent) {
  pPtr<test_char> leader = character_at(200, 100);
  pPtr<test_char> follower = character_at(100, 100);
  pPtr<pFollowAction> a(new pFollowAction());
  a->setup(follower.get(), leader.get());
  a->set_distance(50);
  follower->doAction(a.get());
  for (int i = 0; i < 60; ++i) follower->onUpdate(kStep);
  // An armature character's follow point is its own position: the
  // follower stops within one step of it (speed 300: 10 pixels).
  EXPECT_NEAR(follower->getX(false), 200, 10);
  float stopped_at = follower->getX(false);
  follower->onUpdate(kStep);
  EXPECT_EQ(follower->getX(false), stopped_at);
  EXPECT_EQ(follower->getAnimation(), std::string("stand"));
  EXPECT_EQ(follower->getAction(), a.get());
  pPtr<pFollowAction> lonely(new pFollowAction());
  follower->doAction(lonely.get());
  EXPECT_TRUE(lonely->isFinished());
}

TEST(CharacterActionTest, AnOnStopThatStartsAnActionKeepsIt) {
  pPtr<test_char> c = character_at(0, 0);
  pPtr<counting<pMoveAction>> first(new counting<pMoveAction>());
  first->setup(c.get(), 1, 0, 300, "run");
  pPtr<pMoveAction> second(new pMoveAction());
  second->setup(c.get(), 50, 0, 300, "run");
  first->next = second;
  first->then_on = c.get();
  c->doAction(first.get());
  c->onUpdate(kStep);  // reaches (1, 0)
  c->onUpdate(kStep);  // finished: stopped, and the stop starts the second
  EXPECT_EQ(first->stops, 1);
  EXPECT_EQ(c->getAction(), second.get());
  // Replacing stops the current one at once.
  pPtr<counting<pMoveAction>> third(new counting<pMoveAction>());
  third->setup(c.get(), 0, 0, 300, "run");
  c->doAction(third.get());
  pPtr<pMoveAction> fourth(new pMoveAction());
  c->doAction(fourth.get());
  EXPECT_EQ(third->stops, 1);
}

TEST(CharacterActionTest, ActionsKeepTheirCharactersAlive) {
  pPtr<pMoveAction> a(new pMoveAction());
  {
    pPtr<test_char> c = character_at(0, 0);
    a->setup(c.get(), 10, 0, 30, "run");
  }
  ASSERT_TRUE(a->character);
  a->start();
  a->step();
  EXPECT_NEAR(a->character->getX(false), 1, 1e-3);
}

TEST(CharacterMoveTest, StepTowardsAndDirections) {
  pPtr<test_char> c = character_at(0, 0);
  pPoint p = c->stepTowards(300, 30, 40);
  EXPECT_NEAR(p.x, 6, 1e-3);
  EXPECT_NEAR(p.y, 8, 1e-3);
  p = c->stepTowards(300, 3, 4);
  EXPECT_EQ(p.x, 3);
  p = c->stepTowards(0, 30, 40);
  EXPECT_EQ(p.x, 0);
  EXPECT_FALSE(std::isnan(c->stepTowards(0, 0, 0).x));
  c->setDirVector(-1, 0);
  EXPECT_EQ(c->getDirIndex(), 0u);
  c->setDirVector(1, 5);
  EXPECT_EQ(c->getDirIndex(), 1u);
  c->setDirVector(0, 0);
  EXPECT_EQ(c->getDirIndex(), 1u);
}

}  // namespace
}  // namespace zelko::world
