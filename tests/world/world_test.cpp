// The context's frame, the world's tree, tick, caches and event base, and
// the debug overlay's text and counters.
#include "world/world.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/engine_context.h"
#include "foundation/fcounter.h"
#include "support/gl_quad.h"
#include "world/net/event_base.h"
#include "world/render_debug.h"

namespace zelko::world {
namespace {

// A render target that only records: each clear colour, the number of effects, meshes and width
// queries, with a fixed 1024 x 768 size and no texture, so tests can read back what a frame or
// tick asked of it.
class counting_target : public render::render_target {
 public:
  bool first_use() override { return false; }
  void clear(uint32_t argb) override { clears.push_back(argb); }
  void set_blend(void*, int, int, int) override {}
  void use_effect(render::pRenderEffect*) override { ++effects; }
  void render_mesh(render::pRenderMesh*) override { ++meshes; }
  // Each width call is counted; an empty frame is expected to ask exactly once.
  int width() override {
    ++size_queries;
    return 1024;
  }
  int height() override { return 768; }
  pPtr<render::pRenderTexture> as_texture() override { return nullptr; }
  const char* className() override { return "counting_target"; }
  std::vector<uint32_t> clears;
  int effects = 0, meshes = 0, size_queries = 0;
};

// A cache item that counts its unloads through a counter the test owns and drops its charged size
// to zero, so the cache's used size falls as it would for a real unload; being unloadable lets a
// trim choose it.
class probe_item : public pCacheItem {
 public:
  explicit probe_item(int* unloads) : unloads_(unloads) {}
  void unload() override {
    ++*unloads_;
    setCacheSize(0);
  }
  bool isUnloadable() override { return true; }

 private:
  int* unloads_;
};

// Every test starts at tick and frame zero and ends with the world instance destroyed and the
// overlay off, so one test's world and overlay state never reach the next.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pWorld::resetTickCount();
    engine_context().setCurrentFrame(0);
  }
  void TearDown() override {
    pWorld::destroyInstance();
    pObject::flushReleaseList();
    engine_context().setCurrentFrame(0);
    debug::toggleDebug(false);
  }
};

TEST_F(WorldTest, ContextWithoutWindowAndItsEmptyFrame) {
  pPtr<pContext> ctx(new pContext());
  EXPECT_EQ(ctx->getRoot()->getWidth(), 50);
  EXPECT_EQ(ctx->getRoot()->getHeight(), 80);
  EXPECT_EQ(ctx->getRoot()->childrenCount(), 0);
  EXPECT_EQ(ctx->getScreenWidth(), 1024);
  EXPECT_EQ(ctx->getScreenHeight(), 768);
  EXPECT_EQ(ctx->getScreenScaleX(), 1);
  pPtr<counting_target> t(new counting_target());
  ctx->getRoot()->showSelf(false);
  // The root is hidden, so the frame only clears to opaque black (0xFF000000) and renders no mesh.
  ctx->frame(t.get(), 1.0f / 30);
  EXPECT_EQ(t->clears, (std::vector<uint32_t>{0xFF000000}));
  EXPECT_EQ(t->size_queries, 1);  // one begin: nothing was queued
  EXPECT_EQ(t->meshes, 0);
}

TEST_F(WorldTest, TreeOfANewWorld) {
  pPtr<pWorld> w(new pWorld());
  EXPECT_EQ(pWorld::instance(), w.get());
  pObject* root = w->getRoot();
  ASSERT_GE(root->childrenCount(), 2);
  EXPECT_EQ(root->children()[0].get(), w->getSceneNode());
  EXPECT_EQ(root->children()[1].get(), w->getUIRoot());
  EXPECT_EQ(w->getUIRoot()->getZ(false), -10000);
  EXPECT_FALSE(root->isSelfShow());
  EXPECT_EQ(w->getUIRoot()->getWidth(), 1024);
  EXPECT_EQ(w->getUIRoot()->getHeight(), 768);
  pPtr<counting_target> t(new counting_target());
  w->tick(t.get(), 0);
  EXPECT_EQ(w->getSceneNode()->getRenderLayer(), -1);
  // The budgets are 0x1E00000 = 30 MiB for textures, 0x100000 = 1 MiB for pictures and 102400 =
  // 100 KiB for text.
  EXPECT_EQ(w->textureCache().getBudget(), 0x1E00000);
  EXPECT_EQ(w->pictureCache().getBudget(), 0x100000);
  EXPECT_EQ(w->textCache().getBudget(), 102400);
  // 640 is half the 1280 diagonal of a 1024 x 768 screen; the window test's 1600 x 1200 gives a
  // 2000 diagonal and 1000, the same rule.
  EXPECT_FLOAT_EQ(pWorld::getWorldRadius(), 640);
}

TEST_F(WorldTest, InterfaceIsHitBeforeTheScene) {
  pPtr<pWorld> w(new pWorld());
  pPtr<pObject> map(new pObject()), button(new pObject());
  map->setSize(1024, 768);
  button->setSize(100, 100);
  w->getSceneNode()->addChild(map.get());
  w->getUIRoot()->addChild(button.get());
  pPtr<counting_target> t(new counting_target());
  w->tick(t.get(), 0);
  // The button overlaps the map at (50, 50) and the interface wins there; (500, 500) lies outside
  // the 100 x 100 button, so the hit falls through to the scene.
  EXPECT_EQ(w->getRoot()->hitTest(50, 50), button.get());
  EXPECT_EQ(w->getRoot()->hitTest(500, 500), map.get());
}

TEST_F(WorldTest, TheTickCountWrapsAtTheTopOfItsRange) {
  pPtr<pWorld> w(new pWorld());
  pPtr<counting_target> t(new counting_target());
  // Starting one below the top, three ticks give INT32_MAX, then INT32_MIN, then INT32_MIN + 1.
  pWorld::resetTickCount(INT32_MAX - 1);
  for (int32_t want : {INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
    w->tick(t.get(), 0);
    EXPECT_EQ(pWorld::tickCount(), want);
  }
}

TEST_F(WorldTest, TrimsRunEveryThirtyTicks) {
  pPtr<pWorld> w(new pWorld());
  w->textureCache().setBudget(100);
  int unloads = 0;
  // Charged 500 against a budget of 100 and stamped at frame 0, the item looks long unused once
  // the frame jumps to 1000, so any trim will pick it.
  probe_item item(&unloads);
  item.setCacheSize(500);
  engine_context().setCurrentFrame(0);
  item.attachCache(&w->textureCache());
  engine_context().setCurrentFrame(1000);  // long expired
  pPtr<counting_target> t(new counting_target());
  for (int i = 1; i <= 29; ++i) w->tick(t.get(), 0);
  EXPECT_EQ(unloads, 0);
  w->tick(t.get(), 0);  // 30
  EXPECT_EQ(unloads, 1);
  // The unload set its size to 0; charging 500 again puts the cache over budget, so tick 60's trim
  // has something to drop.
  item.setCacheSize(500);
  for (int i = 31; i <= 59; ++i) w->tick(t.get(), 0);
  EXPECT_EQ(unloads, 1);
  w->tick(t.get(), 0);  // 60
  EXPECT_EQ(unloads, 2);
  // Detached before the stack item is destroyed, so the world's cache keeps no pointer to it.
  item.attachCache(nullptr);
}

// Two worlds share a single event base, and once both are gone the user count is back where it
// started.
TEST_F(WorldTest, OneEventBaseForEveryWorld) {
  int before = net::event_base_users();
  pPtr<pWorld> first(new pWorld());
  event_base* base = net::current_event_base();
  ASSERT_NE(base, nullptr);
  pPtr<pWorld> second(new pWorld());
  EXPECT_EQ(net::current_event_base(), base);
  EXPECT_EQ(pWorld::instance(), second.get());
  first = nullptr;  // the first world still lives? only we held it
  EXPECT_EQ(net::current_event_base(), base);
  pWorld::destroyInstance();
  second = nullptr;
  EXPECT_EQ(net::event_base_users(), before);
}

// The node takes keyboard focus and then outlives the world; releasing it afterwards must not
// reach the destroyed world, so the test passes by not crashing.
TEST_F(WorldTest, NodeOutlivingEveryWorldTouchesNone) {
  pPtr<pObject> loose(new pObject());
  {
    pPtr<pWorld> w(new pWorld());
    loose->handleKeyboard();
    EXPECT_EQ(w->focusNode(), loose.get());
    pWorld::destroyInstance();
  }
  loose = nullptr;  // no world is left to tell
  SUCCEED();
}

// Each counter saturates at INT32_MAX instead of wrapping; they are zeroed afterwards so later
// tests start clean.
TEST(OverlayTest, CountersStopAtTheirLargestValue) {
  debug::setCounters({INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX});
  debug::count_character();
  debug::count_sprite();
  debug::count_picture();
  debug::count_node_update();
  debug::count_node_render();
  debug::step_counters c = debug::counters();
  EXPECT_EQ(c.chars, INT32_MAX);
  EXPECT_EQ(c.sprites, INT32_MAX);
  EXPECT_EQ(c.pictures, INT32_MAX);
  EXPECT_EQ(c.updates, INT32_MAX);
  EXPECT_EQ(c.renders, INT32_MAX);
  debug::setCounters({0, 0, 0, 0, 0});
}

// A window whose size the test sets directly, at scale 1.
class fixed_window : public context_window {
 public:
  int contextWidth() override { return w; }
  int contextHeight() override { return h; }
  float contextScaleX() override { return 1; }
  float contextScaleY() override { return 1; }
  int w = 1024, h = 768;
};

TEST_F(WorldTest, RadiusFollowsTheWindowSize) {
  pPtr<pWorld> w(new pWorld());
  EXPECT_FLOAT_EQ(pWorld::getWorldRadius(), 640);
  fixed_window win;
  win.w = 1600;
  win.h = 1200;
  w->setWindow(&win);
  EXPECT_FLOAT_EQ(pWorld::getWorldRadius(), 1000);
  EXPECT_EQ(w->getUIRoot()->getWidth(), 1600);
  w->setWindow(nullptr);
}

// A cpu value of -1 prints as "-1.0%", picture_mb 0.5 prints as "mesh(0.5M)", and the script line
// is copied as given.
TEST(OverlayTest, TextFromFixedStatistics) {
  debug::statistics s;
  s.fps = 30;
  s.chars = 1;
  s.sprites = 2;
  s.pictures = 3;
  s.used_mb = 100;
  s.free_mb = 50;
  s.total_mb = 150;
  s.cpu = -1;
  s.self_mb = 20;
  s.texture_mb = 4;
  s.picture_mb = 0.5f;
  s.script_memory = "Script: mem[1.0M/2M] refObj[3]";
  s.objects = 7;
  EXPECT_EQ(debug::build_text(s),
            "fps:30 char:1 spt:2 pic:3 \nSystem:used(100M) free(50M) total(150M) cpu(-1.0%)\n"
            "Memory:self(20M) tex(4M) mesh(0.5M)\nScript: mem[1.0M/2M] refObj[3]\n"
            "Count: obj[7] win[0] spt[0] char[0]\n");
}

// The values come from the running process, so only lower bounds can be checked.
TEST(OverlayTest, LinuxStatisticsAreRead) {
  debug::statistics s;
  debug::read_memory(&s);
  EXPECT_GT(s.total_mb, 0);
  EXPECT_GT(s.self_mb, 0);
  EXPECT_GE(debug::cpu_usage(), 0);
}

TEST_F(WorldTest, OverlayNodesCountersAndRefresh) {
  pPtr<pWorld> w(new pWorld());
  ASSERT_NE(debug::overlayPanel(), nullptr);
  EXPECT_FALSE(debug::overlayPanel()->isShow());
  EXPECT_FALSE(debug::overlayPanel()->isEnableEvent());
  EXPECT_EQ(debug::overlayTextNode()->getParent(), w->getUIRoot());
  // Off: the counters keep running and stop at their largest value.
  for (int i = 0; i < 3; ++i) debug::count_sprite();
  // While the overlay is off, an update leaves the counters alone: the three sprites are still
  // counted.
  debug::updateOverlay(1, nullptr);
  EXPECT_EQ(debug::counters().sprites, 3);
  debug::toggleDebug(true);
  EXPECT_TRUE(debug::overlayPanel()->isShow());
  EXPECT_TRUE(debug::overlayTextNode()->isShow());
  // With the refresh clock at 0, the update at 31 rebuilds: the counters are zeroed and the text
  // starts with "fps:31 ".
  debug::resetRefreshClock(0);  // long ago: the next update rebuilds
  debug::updateOverlay(31, nullptr);
  EXPECT_EQ(debug::counters().sprites, 0);
  EXPECT_TRUE(debug::textReady());
  EXPECT_EQ(std::string(debug::overlayText()).rfind("fps:31 ", 0), 0u);
  pPtr<counting_target> t(new counting_target());
  // After thirty ticks the built text is no longer reported ready.
  for (int i = 0; i < 30; ++i) w->tick(t.get(), 0);
  EXPECT_FALSE(debug::textReady());
}

}  // namespace
}  // namespace zelko::world
