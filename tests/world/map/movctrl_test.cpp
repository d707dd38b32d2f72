// The occupancy grid and the run actions under the scene's controller: grid
// sizes and records, bounded indexes, two characters sent to one point,
// the general flag's eviction, re-planning when a target moves 31 pixels
// but not 30, and characters leaving the scene with running actions.
#include "world/map/movctrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "map_fixture.h"
#include "world/map/scene.h"

namespace zelko::world {
namespace {

using test::make_scene;
using test::open_rows;
using test::test_char;

constexpr float kStep = 1.0f / 30;

// A scene of the given pixel size (multiples of 16).
pPtr<pScene> scene_of(int width, int height) { return make_scene(open_rows(width / 16, height / 16)); }

pPtr<test_char> player(pScene* s, unsigned id, float x, float y) {
  pPtr<test_char> c(new test_char());
  c->setID(id);
  c->setPosition(x, y);
  c->setRunSpeed(300);
  s->addPlayer(c.get(), false);
  return c;
}

// Runs the scene (characters and controller) for n steps.
void run(pScene* s, int n) {
  for (int i = 0; i < n; ++i) s->update(kStep);
}

TEST(CellMgrTest, SizesRecordsAndBounds) {
  struct size_case {
    int w, h, columns, rows;
  } cases[] = {{1040, 1008, 26, 21}, {1024, 1008, 26, 21}, {48, 32, 2, 1}};
  for (const auto& k : cases) {
    pPtr<pScene> s = scene_of(k.w, k.h);
    cellmgr* cm = s->getMovCtrl()->getCellMgr();
    EXPECT_EQ(cm->columns(), k.columns) << k.w;
    EXPECT_EQ(cm->rows(), k.rows) << k.h;
    // Every index of the grid has its record.
    EXPECT_EQ(cm->recordCount(), static_cast<size_t>(k.columns * k.rows)) << k.w;
    EXPECT_EQ(cm->getCounter(k.columns * k.rows - 1), 0);
    EXPECT_EQ(cm->getCounter(k.columns * k.rows), 1000000);
    EXPECT_EQ(cm->getCounter(-1), 1000000);
    EXPECT_TRUE(cm->isTaken(-5));
  }
  pPtr<pScene> s = scene_of(1040, 1008);
  cellmgr* cm = s->getMovCtrl()->getCellMgr();
  EXPECT_EQ(cm->indexOf(45, 60), 1 + 26);
  EXPECT_EQ(cm->indexOf(-1, 0), -1);
  EXPECT_EQ(cm->indexOf(1040, 0), -1);  // never wraps into the next row
  EXPECT_EQ(cm->centreOf(27).x, 60);
  EXPECT_EQ(cm->centreOf(27).y, 75);
  cm->addHolder(3);
  cm->removeHolder(3);
  cm->removeHolder(3);
  EXPECT_EQ(cm->getCounter(3), 0);
  cm->addHolder(1 << 30);  // outside: nothing happens
  cm->setOwner(4, 99);
  EXPECT_EQ(cm->getOwner(4), 0);  // nobody with id 99 is in the scene
}

TEST(RunPointActionTest, TwoCharactersSentToOnePointEndInDifferentCells) {
  pPtr<pScene> s = scene_of(800, 480);
  pPtr<test_char> a = player(s.get(), 1, 60, 75), b = player(s.get(), 2, 60, 225);
  pPtr<pRunPointAction> ra(new pRunPointAction()), rb(new pRunPointAction());
  ra->setup(a.get());
  rb->setup(b.get());
  ra->setDestPoint(500, 175);
  rb->setDestPoint(500, 175);
  a->doAction(ra.get());
  b->doAction(rb.get());
  EXPECT_EQ(s->getMovCtrl()->actionCount(), 2u);
  EXPECT_NE(a->occupancy_cell, b->occupancy_cell);
  run(s.get(), 200);
  EXPECT_EQ(a->getAction(), nullptr);
  EXPECT_EQ(b->getAction(), nullptr);
  cellmgr* cm = s->getMovCtrl()->getCellMgr();
  int ca = cm->indexOf(a->getX(false), a->getY(false)), cb = cm->indexOf(b->getX(false), b->getY(false));
  EXPECT_NE(ca, cb);
  EXPECT_EQ(a->occupancy_cell, ca);
  EXPECT_EQ(cm->getCounter(ca), 1);
  EXPECT_EQ(cm->getCounter(cb), 1);
  EXPECT_EQ(s->getMovCtrl()->actionCount(), 0u);
}

// A point action sent to a point no map has (not finite, or beyond int's
// range of cells) plans without an out-of-range conversion or overflow and
// ends: such a point never has a usable cell beside it.
TEST(RunPointActionTest, PointsBeyondAnyMapEnd) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const pPoint goals[] = {{inf, 100}, {-inf, 100}, {100, inf}, {nan, 100}, {1e30f, -1e30f}, {-1e12f, 1e12f}};
  for (const pPoint& g : goals) {
    SCOPED_TRACE(std::to_string(g.x) + "," + std::to_string(g.y));
    pPtr<pScene> s = scene_of(1600, 800);
    pPtr<test_char> c = player(s.get(), 1, 100, 175);
    pPtr<pRunPointAction> a(new pRunPointAction());
    a->setup(c.get());
    a->setDestPoint(g.x, g.y);
    c->doAction(a.get());
    run(s.get(), 400);
    EXPECT_TRUE(a->isFinished());
    EXPECT_TRUE(std::isfinite(c->getX(false)) && std::isfinite(c->getY(false)));
  }
}

TEST(RunPointActionTest, AGeneralEvictsAnOrdinaryCharacter) {
  pPtr<pScene> s = scene_of(800, 480);
  pPtr<test_char> plain = player(s.get(), 1, 300, 175), general = player(s.get(), 2, 100, 175);
  cellmgr* cm = s->getMovCtrl()->getCellMgr();
  int cell = cm->indexOf(300, 175);
  cm->addHolder(cell);
  cm->setOwner(cell, 1);
  plain->occupancy_cell = cell;
  plain->setReadyFight(true);
  general->setGeneralFlag(true);
  pPtr<pRunPointAction> probe(new pRunPointAction());
  probe->setup(general.get());
  EXPECT_TRUE(probe->canStandAt(general.get(), cell));
  EXPECT_FALSE(plain->isReadyFight());
  EXPECT_EQ(plain->occupancy_cell, -1);  // the evicted character holds nothing
  EXPECT_EQ(cm->getCounter(cell), 0);
}

TEST(RunAreaActionTest, ReplansWhenTheTargetMovesMoreThanThirtyPixels) {
  struct move_case {
    float dx;
    bool replans;
  } cases[] = {{30, false}, {31, true}};
  for (const auto& k : cases) {
    pPtr<pScene> s = scene_of(1600, 800);
    pPtr<test_char> hunter = player(s.get(), 1, 100, 175), prey = player(s.get(), 2, 1000, 175);
    prey->setRadius(20);
    pPtr<pRunAreaAction> a(new pRunAreaAction());
    a->setup(hunter.get());
    a->setDestObj(prey.get(), 5);
    hunter->doAction(a.get());
    run(s.get(), 1);  // remembers the target's position
    ASSERT_FALSE(a->isFinished());
    float wx = a->way_x;
    prey->setPosition(1000 + k.dx, 175);
    run(s.get(), 1);
    EXPECT_EQ(a->way_x != wx, k.replans) << k.dx;
  }
}

TEST(RunAreaActionTest, LeavingTheSceneStopsAndUnregisters) {
  pPtr<pScene> s = scene_of(1600, 800);
  pPtr<test_char> hunter = player(s.get(), 1, 100, 175), prey = player(s.get(), 2, 1000, 175);
  pPtr<pRunAreaAction> a(new pRunAreaAction());
  a->setup(hunter.get());
  a->setDestObj(prey.get(), 0);
  hunter->doAction(a.get());
  ASSERT_EQ(s->getMovCtrl()->actionCount(), 1u);
  int held = hunter->occupancy_cell;
  ASSERT_GE(held, 0);
  s->delPlayer(1);
  EXPECT_EQ(s->getMovCtrl()->actionCount(), 0u);
  EXPECT_EQ(hunter->getAction(), nullptr);
  EXPECT_EQ(hunter->getID(), 0u);
  EXPECT_EQ(s->getMovCtrl()->getCellMgr()->getCounter(held), 0);
  // clear_players and the scene's end make every character leave as well.
  pPtr<pRunAreaAction> b(new pRunAreaAction());
  b->setup(prey.get());
  b->setDestObj(hunter.get(), 0);
  prey->doAction(b.get());
  s->clear_players();
  EXPECT_EQ(prey->getAction(), nullptr);
  EXPECT_EQ(prey->getScene(), nullptr);
  pPtr<test_char> last = player(s.get(), 3, 100, 100);
  pPtr<pRunPointAction> c(new pRunPointAction());
  c->setup(last.get());
  c->setDestPoint(900, 100);
  last->doAction(c.get());
  s = nullptr;
  EXPECT_EQ(last->getScene(), nullptr);
  EXPECT_EQ(last->getAction(), nullptr);
}

// An attack scope far wider than the map (a game's "reaches anywhere", up
// to infinity) plans as one just wider than the map: the columns beyond the
// map hold no usable cell, so the search starts at the map's edge instead
// of scanning millions of columns outside it at every re-plan (a second
// for a scope of 1e8). Both the area action and the free area action.
TEST(RunAreaActionTest, AScopeWiderThanTheMapPlansFromTheMapsEdge) {
  const float inf = std::numeric_limits<float>::infinity();
  for (bool free_action : {false, true}) {
    SCOPED_TRACE(free_action ? "free area action" : "area action");
    pPoint expected{-1, -1}, expected_end{-1, -1};
    // From 1e6 on, the scope reaches past both sides of the map.
    for (float scope : {1e6f, 1e9f, 1e12f, inf}) {
      SCOPED_TRACE(scope);
      pPtr<pScene> s = scene_of(1600, 1280);
      // Same column as the target: not in its attack band yet.
      pPtr<test_char> hunter = player(s.get(), 1, 1010, 100), prey = player(s.get(), 2, 1000, 600);
      prey->setRadius(50);
      hunter->setAttScope(scope);
      pPtr<pRunAreaAction> a(free_action ? new pRunAreaFreeAction() : new pRunAreaAction());
      a->setup(hunter.get());
      a->setDestObj(prey.get(), 0);
      hunter->doAction(a.get());
      ASSERT_FALSE(a->isFinished());
      pPoint way{a->way_x, a->way_y};
      if (expected.x < 0) expected = way;
      EXPECT_EQ(way.x, expected.x);
      EXPECT_EQ(way.y, expected.y);
      EXPECT_EQ(hunter->occupancy_cell, s->getMovCtrl()->getCellMgr()->indexOf(way.x, way.y));
      // On the way it takes the first free cell it stands in, wherever
      // that is for the narrowest scope.
      run(s.get(), 200);
      pPoint end{hunter->getX(false), hunter->getY(false)};
      if (expected_end.x < 0) expected_end = end;
      EXPECT_EQ(end.x, expected_end.x);
      EXPECT_EQ(end.y, expected_end.y);
      EXPECT_TRUE(a->isFinished());
    }
    if (!free_action) {
      EXPECT_EQ(expected.x, 20);  // column 0, in the target's row
      EXPECT_EQ(expected.y, 625);
    }
  }
}

TEST(RunAreaActionTest, AttackBand) {
  struct band_case {
    pPoint p, t;
    float d;
    bool in;
  } cases[] = {
      {{60, 75}, {100, 75}, 60, true},     // one column left, same row
      {{100, 75}, {100, 75}, 60, false},   // own column: never
      {{20, 75}, {140, 75}, 60, false},    // too far
      {{60, 175}, {100, 75}, 60, false},   // two rows off
  };
  for (const auto& k : cases) EXPECT_EQ(isInAttackBand(k.p, k.t, k.d, 10), k.in) << k.p.x << "," << k.p.y;
}

}  // namespace
}  // namespace zelko::world
