// The map scene: a fresh scene, the cell grid read from its file (directly
// and through the loader on a real "map" mount), cell tests and position
// conversions, the visible block range, the ring prefetch, moveToPosition's
// clamping, painter's order, and the players.
#include "world/map/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../foundation/io/io_fixture.h"
#include "foundation/engine_context.h"
#include "foundation/io/loader.h"
#include "map_fixture.h"
#include "support/hand_back.h"
#include "support/log_capture.h"
#include "world/map/map_block.h"
#include "world/map/movctrl.h"
#include "world/world.h"

namespace zelko::world {
namespace {

// Nodes removed during a test wait on the deferred-release list; the
// application empties it every logic step, the test program at its end.
class release_nodes : public ::testing::Environment {
 public:
  void TearDown() override { pObject::flushReleaseList(); }
};
const auto* const g_release_nodes = ::testing::AddGlobalTestEnvironment(new release_nodes());

using test::grid_file;
using test::make_scene;
using test::open_rows;

class SceneTest : public ::testing::Test {
 protected:
  void TearDown() override {
    pMapBlock::clearRegistry();
    pObject::flushReleaseList();
  }
};

TEST_F(SceneTest, AFreshSceneIsEmptyAndNotReady) {
  pPtr<pScene> s(new pScene());
  EXPECT_EQ(s->getWidth(), 0);
  EXPECT_EQ(s->getHeight(), 0);
  EXPECT_EQ(s->get_grid_width(), 0u);
  EXPECT_FALSE(s->isMapReady());
  EXPECT_TRUE(s->isBlock(0, 0));
  EXPECT_TRUE(s->isBlock(5, 7));
  EXPECT_FALSE(s->isPause());
  EXPECT_FALSE(s->isLoading());
  EXPECT_EQ(s->get_viewport_scale(), 1.0f);
  EXPECT_STREQ(s->className(), "pScene");
  EXPECT_TRUE(s->containsPoint(-1e6f, 1e6f));
  EXPECT_EQ(s->getMovCtrl(), nullptr);
  // Cell (0, 0) counts as blocked: the two given points, nothing searched.
  EXPECT_EQ(s->findPath(0, 0, 10, 10)->points.size(), 2u);
}

TEST_F(SceneTest, AThreeByTwoGridBlocksItsOnesAndIndexesLinearly) {
  pPtr<pScene> s = make_scene({"100", "001"});
  EXPECT_EQ(s->getWidth(), 48);
  EXPECT_EQ(s->getHeight(), 32);
  EXPECT_EQ(s->get_grid_width(), 3u);
  EXPECT_EQ(s->get_grid_height(), 2u);
  EXPECT_TRUE(s->isMapReady());
  struct cell_case {
    int c, r;
    bool blocked;
  } cases[] = {{0, 0, true}, {1, 0, false}, {2, 0, false}, {0, 1, false}, {2, 1, true},
               // Linear index: column 3 of row 0 is column 0 of row 1.
               {3, 0, false}, {-1, 0, true}, {0, 2, true}, {5, 0, true}, {-1, 1, false}};
  for (const auto& k : cases) EXPECT_EQ(s->isBlock(k.c, k.r), k.blocked) << k.c << "," << k.r;
  EXPECT_EQ(s->cells()[0].region, 1);
  EXPECT_EQ(s->cells()[1].region, 0);
  // The bounded test of the path search never wraps.
  EXPECT_TRUE(s->cellBlocked(3, 0));
}

TEST_F(SceneTest, PositionConversionsFloorAndCentre) {
  pPtr<pScene> s(new pScene());
  const pPoint& g = s->get_grid_pos(-1, -1);
  EXPECT_EQ(g.x, -1);
  EXPECT_EQ(g.y, -1);
  EXPECT_EQ(s->get_grid_pos(31, 32).x, 1);
  EXPECT_EQ(s->get_grid_pos(31, 32).y, 2);
  EXPECT_EQ(s->get_pixel_pos(0, 0).x, 8);
  EXPECT_EQ(s->get_pixel_pos(0, 0).y, 8);
  EXPECT_EQ(s->get_pixel_pos(2, 3).x, 40);
  EXPECT_EQ(s->get_pixel_pos(2, 3).y, 56);
  // The point records outlive the scene.
  const pPoint* kept = &s->get_pixel_pos(1, 1);
  s = nullptr;
  EXPECT_EQ(kept->x, 24);
}

TEST_F(SceneTest, GridFilesAreBoundedAndKeepSpareFields) {
  pPtr<pScene> s(new pScene());
  auto apply = [&](const std::string& f) {
    return s->applyGridFile(reinterpret_cast<const uint8_t*>(f.data()), f.size());
  };
  EXPECT_FALSE(apply(grid_file({"100", "001"}, "B4.0")));
  EXPECT_EQ(s->getWidth(), 0);
  EXPECT_FALSE(apply(std::string("0.4B\x03\0\0", 7)));
  // A side over 4096 cells is refused before anything is allocated.
  std::string huge = grid_file({});
  huge[4] = '\x01', huge[5] = '\x10';  // 4097 columns
  huge[8] = '\x01';
  {
    zelko::test::log_capture log;
    EXPECT_FALSE(apply(huge));
    EXPECT_TRUE(log.contains("refused"));
  }
  // A body shorter than announced: the missing cells are free.
  std::string cut = grid_file({"111", "111"});
  cut.resize(cut.size() - 4);
  ASSERT_TRUE(apply(cut));
  EXPECT_TRUE(s->isBlock(1, 0));
  EXPECT_FALSE(s->isBlock(0, 1));
  EXPECT_FALSE(s->isBlock(2, 1));
  // A smaller map after a larger one keeps the spare fields of the
  // remaining records; blocked state and region come from the new file.
  ASSERT_TRUE(apply(grid_file({"1111", "1111"})));
  std::vector<map_cell>& cells = const_cast<std::vector<map_cell>&>(s->cells());
  cells[1].spare2 = 7;
  cells[1].flags |= 0x30;
  ASSERT_TRUE(apply(grid_file({"10"})));
  EXPECT_EQ(s->cells().size(), 2u);
  EXPECT_EQ(s->cells()[1].spare2, 7);
  EXPECT_EQ(s->cells()[1].flags, 0x30);
  EXPECT_EQ(s->cells()[1].region, 0);
  EXPECT_EQ(s->cells()[0].region, 1);
}

TEST_F(SceneTest, VisibleBlockRangeFollowsThePosition) {
  // 1024 x 768 screen without a world; a map of 40 x 40 cells (640 px).
  pPtr<pScene> s = make_scene(open_rows(100, 100));  // 1600 x 1600
  int c0, c1, r0, r1;
  s->updateTransform(false);
  s->getVisibleBlockRange(&c0, &c1, &r0, &r1);
  EXPECT_EQ(c0, 0);
  EXPECT_EQ(c1, 4);  // 1024 >> 8
  EXPECT_EQ(r0, 0);
  EXPECT_EQ(r1, 3);  // 768 >> 8
  s->pObject::setPosition(-300, -520);
  s->updateTransform(false);
  s->getVisibleBlockRange(&c0, &c1, &r0, &r1);
  EXPECT_EQ(c0, 1);  // 300 >> 8
  EXPECT_EQ(c1, 5);  // 1324 >> 8
  EXPECT_EQ(r0, 2);  // 520 >> 8
  EXPECT_EQ(r1, 5);  // min(1288, 1599) >> 8
}

TEST_F(SceneTest, ABlockKeyMustNotAlias) {
  pPtr<pScene> s = make_scene(open_rows(4096, 1));  // 65,536 px wide: 256 block columns
  EXPECT_NE(s->getBlock(3, 255, 0), nullptr);
  uint32_t key;
  EXPECT_FALSE(map_block_key(3, 256, 0, &key));
  EXPECT_FALSE(map_block_key(0x10000, 0, 0, &key));
  EXPECT_EQ(s->getBlock(0x10000, 0, 0), nullptr);
  EXPECT_EQ(s->getBlock(3, -1, 0), nullptr);
  EXPECT_EQ(s->getBlock(3, 0, 1), nullptr);  // one block row only
}

TEST_F(SceneTest, PrefetchMakesOneRingOnAShortScrollAndNothingOnAJump) {
  pPtr<pScene> s = make_scene(open_rows(200, 200));  // 3200 x 3200
  s->updateTransform(false);
  s->setPosition(-10, 0);
  size_t after_short = pMapBlock::registrySize();
  EXPECT_GT(after_short, 0u);
  // The column right of the view and the row below it.
  EXPECT_NE(pMapBlock::find(0 << 16 | 0 << 8 | 5), nullptr);
  pMapBlock::clearRegistry();
  s->updateTransform(false);
  s->setPosition(-10 - 256, 0);  // exactly 256 pixels
  EXPECT_EQ(pMapBlock::registrySize(), 0u);
}

TEST_F(SceneTest, MoveToPositionCentresAndClamps) {
  pPtr<pScene> big = make_scene(open_rows(200, 100));  // 3200 x 1600
  big->updateTransform(false);
  big->moveToPosition(1000, 800);
  EXPECT_EQ(big->getX(false), -(1000 - 512));
  EXPECT_EQ(big->getY(false), -(800 - 384));
  big->updateTransform(false);
  big->moveToPosition(1e6f, 1e6f);
  EXPECT_EQ(big->getX(false), -(3200 - 1024));
  EXPECT_EQ(big->getY(false), -(1600 - 768));
  big->updateTransform(false);
  big->moveToPosition(NAN, 10);
  EXPECT_EQ(big->getX(false), 0);
  // A map smaller than the view: the (negative) bound wins.
  pPtr<pScene> small = make_scene(open_rows(20, 10));  // 320 x 160
  small->updateTransform(false);
  small->moveToPosition(100, 100);
  EXPECT_EQ(small->getX(false), 1024 - 320);
  EXPECT_EQ(small->getY(false), 768 - 160);
  const pPoint& c = small->getViewCenter();
  EXPECT_EQ(c.x, 512 - (1024 - 320));
}

TEST_F(SceneTest, ChildrenSortByDepthThenScreenRow) {
  pPtr<pScene> s = make_scene(open_rows(10, 10));
  pPtr<pObject> low(new pObject()), high(new pObject()), front(new pObject());
  low->setPosition(0, 100);
  high->setPosition(0, 20);
  front->setPosition(0, 5);
  front->setZ(1);
  s->addChild(low.get());
  s->addChild(front.get());
  s->addChild(high.get());
  pObject::updateTransformTree(s.get(), false);
  s->sortChildren();
  ASSERT_EQ(s->children().size(), 3u);
  EXPECT_EQ(s->children()[0].get(), front.get());
  EXPECT_EQ(s->children()[1].get(), high.get());
  EXPECT_EQ(s->children()[2].get(), low.get());
}

TEST_F(SceneTest, PlayersAreHeldByIdAndLeaveProperly) {
  pPtr<pScene> s = make_scene(open_rows(10, 10));
  pPtr<test::test_char> a(new test::test_char()), b(new test::test_char());
  a->setID(7);
  b->setID(7);
  s->addPlayer(a.get(), false);
  EXPECT_EQ(a->getScene(), s.get());
  EXPECT_EQ(s->getPlayer(7), a.get());
  // Another character under the same id replaces the first.
  s->addPlayer(b.get(), true);
  EXPECT_EQ(a->getScene(), nullptr);
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(a->getID(), 0u);
  EXPECT_EQ(s->getPlayer(7), b.get());
  // The same character again keeps its id and its place.
  s->addPlayer(b.get(), false);
  EXPECT_EQ(b->getID(), 7u);
  EXPECT_EQ(s->getPlayer(7), b.get());
  EXPECT_EQ(b->getParent(), s.get());
  EXPECT_EQ(s->playerCount(), 1u);
  s->clear_players();
  EXPECT_EQ(b->getScene(), nullptr);
  EXPECT_EQ(b->getParent(), nullptr);
  EXPECT_EQ(s->playerCount(), 0u);
}

TEST_F(SceneTest, PausedScenesStopUpdatingButStillDraw) {
  pPtr<pScene> s = make_scene(open_rows(10, 10));
  s->setPause(true);
  EXPECT_TRUE(s->isPause());
  EXPECT_FALSE(s->update(1.0f / 30));
  EXPECT_TRUE(s->isShow());
}

// ---- loading through the loader --------------------------------------------------

class SceneLoadTest : public SceneTest {
 protected:
  void SetUp() override {
    files = std::make_unique<zelko::test::io_world>();
    files->server().mount("map", files->bundle.path().c_str());
    engine_context().setIOServer(&files->server());
    al_init(2);
  }
  void TearDown() override {
    al_exit();
    engine_context().setIOServer(nullptr);
    files.reset();
    SceneTest::TearDown();
  }
  std::unique_ptr<zelko::test::io_world> files;
};

TEST_F(SceneLoadTest, LoadCfgReadsTheGridThenLooksTheMaskUp) {
  files->bundle.write("0007/block", grid_file({"100", "001"}));
  files->bundle.write("0007/mask", "m");
  pPtr<pScene> s(new pScene());
  zelko::test::log_capture log;
  ASSERT_TRUE(s->loadCfg(7));
  EXPECT_TRUE(s->isLoading());
  EXPECT_FALSE(s->isMapReady());
  // The same map again is accepted; another one is refused while pending.
  EXPECT_TRUE(s->loadCfg(7));
  EXPECT_FALSE(s->loadCfg(8));
  EXPECT_TRUE(log.contains("pScene.load 8 failed : last loading unfinish"));
  ASSERT_TRUE(zelko::test::hand_back_until([&] { return s->isMapReady(); }));
  EXPECT_EQ(s->getResid(), 7u);
  EXPECT_EQ(s->getWidth(), 48);
  EXPECT_TRUE(s->isBlock(2, 1));
  EXPECT_NE(s->getMovCtrl(), nullptr);
  EXPECT_TRUE(log.contains("7 block task ready"));
  EXPECT_TRUE(log.contains("grids init done"));
  // The mask task is handed back after its three retries.
  ASSERT_TRUE(zelko::test::hand_back_until([&] { return log.contains("7 mask task ready"); }));
  EXPECT_TRUE(log.contains("task failed"));
}

TEST_F(SceneLoadTest, AMissingOrWrongGridLeavesTheSceneEmpty) {
  files->bundle.write("0009/block", grid_file({"10"}, "B4.0"));
  pPtr<pScene> s(new pScene());
  zelko::test::log_capture log;
  ASSERT_TRUE(s->loadCfg(9));
  ASSERT_TRUE(zelko::test::hand_back_until([&] { return !s->isLoading(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(s->isMapReady());
  EXPECT_FALSE(log.contains("grids init done"));
  EXPECT_NE(s->getMovCtrl(), nullptr);
  ASSERT_TRUE(s->loadCfg(10));  // missing file: handed back after the retries
  ASSERT_TRUE(zelko::test::hand_back_until([&] { return !s->isLoading(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(s->isMapReady());
}

// A scene sized by a script rather than by a map: the grid hand-back that
// follows still builds the controller, whose occupancy grid never covers
// more than the largest map (4096 path cells of 16 pixels a side).
TEST_F(SceneLoadTest, AScriptSizedSceneGetsAnOccupancyGridNoLargerThanAMap) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct size_case {
    float w, h;
    bool limited;
  } cases[] = {{1e9f, 1e9f, true},   {1e5f, 1e5f, true},  {-1000, 100, false},
               {nan, 300, true},     {65536, 65536, false}, {400, 300, false}};
  constexpr size_t largest = size_t{(65536 + 39) / 40} * ((65536 + 49) / 50);
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
    pPtr<pScene> s(new pScene());
    s->setSize(k.w, k.h);
    zelko::test::log_capture log;
    ASSERT_TRUE(s->loadCfg(11));  // no such map
    ASSERT_TRUE(zelko::test::hand_back_until([&] { return !s->isLoading(); }, std::chrono::seconds(20)));
    ASSERT_NE(s->getMovCtrl(), nullptr);
    EXPECT_LE(s->getMovCtrl()->getCellMgr()->recordCount(), largest);
    EXPECT_EQ(log.contains("limited to 65536x65536 pixels, the largest map"), k.limited);
    // The hand-back went on to the mask task.
    ASSERT_TRUE(zelko::test::hand_back_until([&] { return log.contains("11 mask task ready"); },
                                             std::chrono::seconds(20)));
  }
}

TEST_F(SceneLoadTest, TheWorldsSceneRootIsAScene) {
  pPtr<pWorld> w(new pWorld());
  ASSERT_NE(w->getSceneRoot(), nullptr);
  EXPECT_EQ(static_cast<pObject*>(w->getSceneRoot()), w->getSceneNode());
  w->pauseScene(true);
  EXPECT_TRUE(w->getSceneRoot()->isPause());
  w->pauseScene(false);
  EXPECT_FALSE(w->getSceneRoot()->isPause());
  w = nullptr;
  pWorld::destroyInstance();
}

}  // namespace
}  // namespace zelko::world
