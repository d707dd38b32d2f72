// The web window: the view's frame from the node's place and the scales,
// its visibility from the tree and the show flags, loads through the
// delegate (http and https only) with the viewport statement after each
// finished load, and refused world sizes.
#include "gui/web_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "platform/main_queue.h"
#include "support/log_capture.h"
#include "world/world.h"

namespace zelko::gui {
namespace {

class screen_window : public world::context_window {
 public:
  int contextWidth() override { return w; }
  int contextHeight() override { return h; }
  float contextScaleX() override { return s; }
  float contextScaleY() override { return s; }
  int w = 1024, h = 768;
  float s = 1;
};

class WebWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::clear_main_queue(); }
  void TearDown() override {
    world::pWorld::destroyInstance();
    world::pObject::flushReleaseList();
    platform::clear_main_queue();
  }
};

TEST_F(WebWindowTest, TheViewFollowsTheNodesPlaceThroughTheDefaultScales) {
  pPtr<pWebWindow> w(new pWebWindow());
  ASSERT_EQ(platform::web_view::views().back(), w->view());
  EXPECT_EQ(w->view()->frame(), (platform::view_frame{40, 40, 0, 0}));
  EXPECT_TRUE(w->view()->scalesPageToFit());
  w->setPosition(1024, 768);
  w->setSize(200, 120);
  world::pObject::updateTransformTree(w.get(), false);
  platform::view_frame f = w->view()->frame();
  EXPECT_FLOAT_EQ(f.x, 480);
  EXPECT_FLOAT_EQ(f.y, 320);
  EXPECT_FLOAT_EQ(f.width, 93.75f);
  EXPECT_FLOAT_EQ(f.height, 50);
  // Nothing changed: no recomputation, the frame stays.
  w->view()->setFrame({1, 2, 3, 4});
  world::pObject::updateTransformTree(w.get(), false);
  EXPECT_EQ(w->view()->frame(), (platform::view_frame{1, 2, 3, 4}));
}

TEST_F(WebWindowTest, WorldSizeScalesByTheShortScreenSide) {
  pPtr<world::pWorld> world(new world::pWorld());
  screen_window screen;
  screen.w = 375, screen.h = 667;
  world->setWindow(&screen);
  pPtr<pConfig> config(new pConfig());
  engine_context().setConfig(config.get());
  struct size_case {
    const char* orientation;
    float w, h, scale;
  } cases[] = {{"portrait", 750, 1334, 0.5f}, {"landscape", 1334, 750, 0.5f}, {"landscape", 750, 1334, 375.0f / 1334}};
  for (const auto& c : cases) {
    setenv("global_orientation", c.orientation, 1);
    pPtr<pWebWindow> w(new pWebWindow());
    w->setWorldSize(c.w, c.h);
    EXPECT_FLOAT_EQ(w->scaleX(), c.scale) << c.orientation << " " << c.w;
    EXPECT_FLOAT_EQ(w->scaleY(), c.scale);
  }
  unsetenv("global_orientation");
  // A zero or negative size is refused and keeps the scales.
  test::log_capture log;
  pPtr<pWebWindow> w(new pWebWindow());
  w->setWorldSize(0, 768);
  w->setWorldSize(1024, -1);
  EXPECT_FLOAT_EQ(w->scaleX(), 0.46875f);
  EXPECT_TRUE(log.contains("[setWorldSize] 0 x 768 refused"));
  EXPECT_TRUE(log.contains("[setWorldSize] 1024 x -1 refused"));
  engine_context().setConfig(nullptr);
  world->setWindow(nullptr);
}

TEST_F(WebWindowTest, VisibilityFollowsTheParentAndTheShowFlags) {
  pPtr<world::pObject> parent(new world::pObject());
  pPtr<pWebWindow> w(new pWebWindow());
  w->setParent(parent.get());
  EXPECT_EQ(w->getParent(), parent.get());
  EXPECT_FALSE(w->view()->isHidden());
  // Taken out of the tree: hidden at once.
  w->setParent(nullptr);
  EXPECT_TRUE(w->view()->isHidden());
  w->setParent(parent.get());
  EXPECT_FALSE(w->view()->isHidden());
  // showSelf(false): hidden at the next update pass, shown again after.
  w->showSelf(false);
  EXPECT_FALSE(w->view()->isHidden());
  parent->update(0.03f);
  EXPECT_TRUE(w->view()->isHidden());
  w->showSelf(true);
  parent->update(0.03f);
  EXPECT_FALSE(w->view()->isHidden());
  // show(false) hides at once.
  w->show(false);
  EXPECT_TRUE(w->view()->isHidden());
}

TEST_F(WebWindowTest, AFinishedLoadFitsTheViewportToTheViewWidth) {
  pPtr<pWebWindow> w(new pWebWindow());
  w->setSize(512, 300);
  world::pObject::updateTransformTree(w.get(), false);
  w->loadUrl("https://example.com/notice.html");
  EXPECT_EQ(w->view()->url(), "https://example.com/notice.html");
  EXPECT_TRUE(w->view()->isLoading());
  EXPECT_TRUE(w->view()->statements().empty());  // never inside the call
  platform::run_main_queue();                      // started
  platform::run_main_queue();                      // finished
  EXPECT_FALSE(w->view()->isLoading());
  ASSERT_EQ(w->view()->statements().size(), 1u);
  EXPECT_EQ(w->view()->statements()[0],
            "document.getElementsByName(\"viewport\")[0].content = \"width=240.000000, initial-scale=1.0, "
            "minimum-scale=1.0, maximum-scale=1.0, user-scalable=no\"");
  // A failed load runs no statement.
  w->loadUrl("http://example.com/");
  w->view()->failLoad("offline");
  platform::run_main_queue();
  platform::run_main_queue();
  EXPECT_EQ(w->view()->statements().size(), 1u);
}

// A game that loads its notice page again and again, for as long as it
// runs: the view keeps only its latest statements, not one per page ever
// loaded.
TEST_F(WebWindowTest, PagesLoadedAgainAndAgainKeepOnlyTheLatestStatements) {
  pPtr<pWebWindow> w(new pWebWindow());
  w->setSize(512, 300);
  world::pObject::updateTransformTree(w.get(), false);
  size_t most = 0;
  for (int i = 0; i < 5000; ++i) {
    w->loadUrl(("https://example.com/notice/" + std::to_string(i)).c_str());
    platform::run_main_queue();
    platform::run_main_queue();
    most = std::max(most, w->view()->statements().size());
  }
  EXPECT_LE(most, platform::web_view::kept_statements);
  ASSERT_FALSE(w->view()->statements().empty());
  EXPECT_EQ(w->view()->statements().back(), ViewController::viewportStatement(240));
  EXPECT_EQ(w->view()->url(), "https://example.com/notice/4999");
}

TEST_F(WebWindowTest, OnlyHttpAndHttpsPagesAreLoaded) {
  test::log_capture log;
  pPtr<pWebWindow> w(new pWebWindow());
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "about:blank", ""}) {
    w->loadUrl(url);
    EXPECT_FALSE(w->view()->isLoading()) << url;
    EXPECT_EQ(w->view()->url(), "") << url;
  }
  w->loadUrl(nullptr);
  EXPECT_TRUE(log.contains("refused: only http and https pages are loaded"));
  EXPECT_FALSE(platform::main_queue_pending());
}

TEST_F(WebWindowTest, APendingLoadOfAGoneWindowReachesNothing) {
  pPtr<pWebWindow> w(new pWebWindow());
  w->loadUrl("https://example.com/");
  size_t live = platform::web_view::views().size();
  w = nullptr;
  EXPECT_EQ(platform::web_view::views().size(), live - 1);
  platform::run_main_queue();
  platform::run_main_queue();
  EXPECT_FALSE(platform::main_queue_pending());
}

}  // namespace
}  // namespace zelko::gui
