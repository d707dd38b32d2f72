// The main window: the design fit table, the context's root size, create's
// hooks and the keyboard size.
#include "app/widget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "platform/system_info.h"
#include "support/log_capture.h"
#include "world/object.h"

namespace zelko::world {
namespace {

// Shared by every probe_widget and every test, so a test that compares it clears it first.
std::vector<std::string> g_calls;

// Records each onResize and onInitDone call as text in g_calls, so tests can check which hooks
// ran, in what order and with what values.
class probe_widget : public widget {
 public:
  void onResize(unsigned int w, unsigned int h) override {
    g_calls.push_back("onResize " + std::to_string(w) + "x" + std::to_string(h));
  }
  void onInitDone(bool ok) override { g_calls.push_back(std::string("onInitDone ") + (ok ? "true" : "false")); }
};

// The rows expect the shorter screen side to become 768 design units: 750/768 gives scale
// 0.9765625 and 1334/0.9765625 about 1366, and 2048x1536 gives scale 2 and 1024x768. The last row
// shows portrait swaps the sides.
TEST(WidgetTest, LandscapeFitTable) {
  struct row {
    unsigned w, h;
    float scale;
    int width, height;
  } table[] = {
      {1334, 750, 0.9765625f, 1366, 768}, {2048, 1536, 2, 1024, 768}, {960, 640, 0.8333333f, 1152, 768},
      {1024, 768, 1, 1024, 768},          {750, 1334, 0.9765625f, 768, 1366},
  };
  // A new widget per row, so no earlier fit carries into the next one.
  for (const auto& r : table) {
    pPtr<probe_widget> w(new probe_widget());
    w->fitDesignSize(r.w, r.h);
    EXPECT_NEAR(w->getScaleX(), r.scale, 1e-6) << r.w << "x" << r.h;
    EXPECT_EQ(w->getWidth(), r.width) << r.w << "x" << r.h;
    EXPECT_EQ(w->getHeight(), r.height) << r.w << "x" << r.h;
  }
}

TEST(WidgetTest, ZeroSizeKeepsTheFitAndContentScaleDoesNotCompound) {
  pPtr<probe_widget> w(new probe_widget());
  EXPECT_EQ(w->getWidth(), -1);
  w->fitDesignSize(2048, 1536);
  // A zero in either dimension leaves the 2048x1536 fit in place, which is checked just below.
  w->fitDesignSize(0, 1536);
  w->fitDesignSize(2048, 0);
  EXPECT_EQ(w->getWidth(), 1024);
  EXPECT_EQ(w->getScaleX(), 2);
  w->setContentScale(2);
  w->setContentScale(2);
  // Two calls with 2 give 4, the fit's 2 times 2, not 8, so each call scales the fit rather than
  // the current scale.
  EXPECT_EQ(w->getScaleX(), 4);
  w->fitDesignSize(1024, 768);
  // The 1024x768 fit's own scale is 1 in the table, so reading 2 shows the content scale set above
  // still applies.
  EXPECT_EQ(w->getScaleX(), 2);
}

// setContext sizes the context's root from the fit at the time of the call, links context and
// window both ways, and unlinks the previous context.
TEST(WidgetTest, SetContextSizesTheRoot) {
  pPtr<probe_widget> w(new probe_widget());
  pPtr<pContext> early(new pContext());
  w->setContext(early.get());
  EXPECT_EQ(early->getRoot()->getWidth(), 0);  // no fit yet: -1 clamps to 0
  w->fitDesignSize(1334, 750);
  pPtr<pContext> ctx(new pContext());
  w->setContext(ctx.get());
  EXPECT_EQ(ctx->getRoot()->getWidth(), 1366);
  EXPECT_EQ(ctx->getRoot()->getHeight(), 768);
  EXPECT_EQ(ctx->getWindow(), w.get());
  // Attaching ctx detached early, whose window reads null again.
  EXPECT_EQ(early->getWindow(), nullptr);
  EXPECT_EQ(ctx->getScreenWidth(), 1366);
  w->setContext(nullptr);
  EXPECT_EQ(ctx->getWindow(), nullptr);
}

TEST(WidgetTest, CreateFitsAndReportsInitDone) {
  g_calls.clear();
  pPtr<probe_widget> w(new probe_widget());
  EXPECT_TRUE(w->create(0, 0, nullptr));  // no native window here: a 0x0 drawable
  EXPECT_EQ(g_calls, (std::vector<std::string>{"onInitDone true"}));
  g_calls.clear();
  // The first reinit reports false to onInitDone and the second true, as the expected calls show.
  w->reinit();
  w->reinit();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"onInitDone false", "onInitDone true"}));
  w->destroyWindow();
  EXPECT_EQ(w->getFliper(), nullptr);
  // step and present are called after destroyWindow; the test only needs them to return.
  w->step(0.1f);
  w->present();
}

TEST(WidgetTest, KeyboardSizeKeepsTheLargest) {
  pPtr<probe_widget> w(new probe_widget());
  w->noteKeyboardSize(320, 216);
  w->noteKeyboardSize(320, 180);
  // The height keeps the largest seen, 216 over the later 180.
  EXPECT_EQ(w->get_keyboard_height(), 216);
  EXPECT_EQ(w->get_keyboard_width(), 320);
}

// The newest living window is the main window; when it goes, the one made
// before it is the main window again, and the last one leaves none.
TEST(WidgetTest, TheNewestLivingWindowIsTheMainWindow) {
  pPtr<probe_widget> first(new probe_widget());
  EXPECT_EQ(sys::pWidgetBase::instance(), first.get());
  pPtr<probe_widget> second(new probe_widget());
  pPtr<probe_widget> third(new probe_widget());
  EXPECT_EQ(sys::pWidgetBase::instance(), third.get());
  second = nullptr;  // one that is not the main window goes: nothing changes
  EXPECT_EQ(sys::pWidgetBase::instance(), third.get());
  third = nullptr;
  EXPECT_EQ(sys::pWidgetBase::instance(), first.get());
  first = nullptr;
  EXPECT_EQ(sys::pWidgetBase::instance(), nullptr);
}

// A system window event leaves no active node, while a mouse event at 10,10 makes the root the
// active node.
TEST(WidgetTest, WindowEventsNeverReachTheContext) {
  pPtr<probe_widget> w(new probe_widget());
  w->fitDesignSize(1024, 768);
  pPtr<pContext> ctx(new pContext());
  w->setContext(ctx.get());
  sys::input_record r;
  r.type = et_syswnd;
  r.code = ec_mouse_left_down;
  w->onEvent(r);
  EXPECT_EQ(ctx->activeNode(), nullptr);
  r.type = et_mouse;
  r.x = 10;
  r.y = 10;
  w->onEvent(r);
  EXPECT_EQ(ctx->activeNode(), ctx->getRoot());
  w->setContext(nullptr);
  pObject::flushReleaseList();
}

// The store page opens through the same opener as every address a script
// opens: only a configured web address reaches it.
TEST(WidgetTest, OpenAppPageOpensTheConfiguredStorePage) {
  struct page_case {
    const char* setting;  // global.store_page; null: unset
    std::vector<std::string> opened;
    const char* logged;
  };
  // Unset and empty are both refused, an https address is recorded, and a non-web scheme is
  // refused with its own log line.
  const page_case cases[] = {
      {nullptr, {}, "[openAppPage] refused: no store page address is configured"},
      {"", {}, "[openAppPage] refused: no store page address is configured"},
      {"https://store.example/app/id123", {"https://store.example/app/id123"}, "recorded"},
      {"itms-apps://store.example/app/id123", {}, "only http and https addresses are opened"},
  };
  pPtr<pConfig> config(new pConfig());
  engine_context().setConfig(config.get());
  // In record mode the opener stores each address it would open, so recorded_urls tells which page
  // was opened.
  platform::set_url_open_mode(platform::url_open_mode::record);
  for (const page_case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    if (c.setting) {
      // The environment variable supplies the global.store_page setting that openAppPage reads.
      setenv("global_store_page", c.setting, 1);
    } else {
      unsetenv("global_store_page");
    }
    platform::clear_recorded_urls();
    test::log_capture log;
    pPtr<probe_widget> w(new probe_widget());
    w->openAppPage();
    EXPECT_EQ(platform::recorded_urls(), c.opened);
    EXPECT_TRUE(log.contains(c.logged));
  }
  // Environment, recorded addresses and the engine's configuration are reset so later tests start
  // with none of them.
  unsetenv("global_store_page");
  platform::clear_recorded_urls();
  engine_context().setConfig(nullptr);
}

}  // namespace
}  // namespace zelko::world
