// Events and their dispatch through a context: clicks and double clicks by
// frame gap, drag capture, hover out and in, hooks that swallow, focus, and
// callbacks that change the tree or destroy the nodes the dispatcher
// remembers.
#include "world/event.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/engine_context.h"
#include "world/context.h"
#include "world/object.h"

namespace zelko::world {
namespace {

// Shared log that every listener and hook appends "name:code" to. SetUp clears it, and tests
// compare it whole when order matters or count entries when it does not.
std::vector<std::string> g_log;

// Logs its name and the event's code, then runs the optional callback, which lets a test react
// inside dispatch, for example by reading the event's param or by changing the tree.
class named_listener : public pEventListener {
 public:
  explicit named_listener(std::string name) : name(std::move(name)) {}
  void onEvent(pEvent* e) override {
    g_log.push_back(name + ":" + std::to_string(e->code));
    if (then) then(e);
  }
  std::string name;
  std::function<void(pEvent*)> then;
};

// Logs each event it is offered and copies its pass field into the event; with pass false,
// HookSwallowsWithPassFalse shows the event never reaches the node's listeners.
class probe_hook : public pEventHook {
 public:
  void onEventHook(pEvent* e) override {
    g_log.push_back("hook:" + std::to_string(e->code));
    e->pass = pass;
  }
  bool pass = true;
};

class focusable : public pObject {
 public:
  bool acceptFocus() override { return true; }
};

class EventTest : public ::testing::Test {
 protected:
  // The frame starts at 100, and the click state is reset so one test's clicks cannot pair with
  // another's. The root is 1024 x 768, a covers (0..100, 0..100) and b covers (200..300, 0..100);
  // the transform tree must be updated before dispatch so hit tests see these positions.
  void SetUp() override {
    g_log.clear();
    engine_context().setCurrentFrame(100);
    pEventDispatcher::resetClickState();
    ctx = new pContext();
    ctx->getRoot()->setSize(1024, 768);
    a = new pObject();
    a->setSize(100, 100);
    b = new pObject();
    b->setSize(100, 100);
    b->setPosition(200, 0);
    ctx->getRoot()->addChild(a.get());
    ctx->getRoot()->addChild(b.get());
    pObject::updateTransformTree(ctx->getRoot(), false);
  }
  // References are dropped before flushReleaseList so nodes released during the test are let go
  // here.
  void TearDown() override {
    ctx = nullptr;
    a = b = nullptr;
    pObject::flushReleaseList();
    engine_context().setCurrentFrame(0);
  }

  // Registers one listener under several codes and returns it so the test can set its callback or
  // remove it.
  pPtr<named_listener> listen(pObject* n, const std::string& name, std::initializer_list<uint32_t> codes) {
    pPtr<named_listener> l(new named_listener(name));
    for (uint32_t c : codes) n->addListener(c, l.get());
    return l;
  }

  // Builds a mouse input record and dispatches it through the context. The status defaults to the
  // left button held; HoverOutThenIn passes 0 so its moves are plain hovers.
  void mouse(uint32_t code, float x, float y, float dx = 0, float dy = 0, uint8_t status = ecks_left) {
    sys::input_record r;
    r.type = et_mouse;
    r.code = code;
    r.x = x;
    r.y = y;
    r.dx = dx;
    r.dy = dy;
    r.ck_status = status;
    pEvent e;
    e.copyFrom(r);
    ctx->onEvent(&e);
  }
  void click(float x, float y) {
    mouse(ec_mouse_left_down, x, y);
    mouse(ec_mouse_left_up, x, y);
  }
  // Counts exact matches of one log entry.
  int count(const std::string& s) { return static_cast<int>(std::count(g_log.begin(), g_log.end(), s)); }

  pPtr<pContext> ctx;
  pPtr<pObject> a, b;
};

// Each row gives the frame gap between two clicks at the same point, with the click and
// double-click events the second click must produce. Gaps 3 and 5 give only the double click, 6
// and 15 give both, and 16 gives only the click.
TEST_F(EventTest, ClickAndDoubleClickByFrameGap) {
  auto l = listen(a.get(), "a", {ec_mouse_click, ec_mouse_left_doubleclick, ec_mouse_left_up});
  struct row {
    uint32_t gap;
    int clicks, doubles;
  } table[] = {{3, 0, 1}, {5, 0, 1}, {6, 1, 1}, {15, 1, 1}, {16, 1, 0}};
  for (const auto& r : table) {
    // Click state and frame are reset per row so the rows stay independent.
    pEventDispatcher::resetClickState();
    engine_context().setCurrentFrame(100);
    click(50, 50);  // the first click of the case
    engine_context().setCurrentFrame(100 + r.gap);
    // Only the second click's events are counted.
    g_log.clear();
    click(50, 50);
    EXPECT_EQ(count("a:111"), r.clicks) << "gap " << r.gap;
    EXPECT_EQ(count("a:112"), r.doubles) << "gap " << r.gap;
    EXPECT_EQ(count("a:110"), 1) << "gap " << r.gap;
    if (r.doubles && r.clicks) {
      // When both come, the double-click entry is logged before the click entry.
      EXPECT_LT(std::find(g_log.begin(), g_log.end(), "a:112"), std::find(g_log.begin(), g_log.end(), "a:111"));
    }
  }
}

// The lift of a touch the system cancelled (the application leaving the
// screen with a finger still down) lets go of what it pressed, but a button
// held at that moment is not clicked.
TEST_F(EventTest, TheLiftOfACancelledTouchClicksNothing) {
  auto l = listen(a.get(), "a", {ec_mouse_click, ec_mouse_left_up});
  struct row {
    int32_t phase;  // of the lifted finger: 3 ended, 4 cancelled
    int clicks;
  } table[] = {{3, 1}, {4, 0}};
  for (const auto& r : table) {
    pEventDispatcher::resetClickState();
    engine_context().setCurrentFrame(100);
    g_log.clear();
    mouse(ec_mouse_left_down, 50, 50);
    // The release carries one touch point whose phase is the row's; only the ended phase clicks
    // and keeps a as the press node.
    sys::input_record up;
    up.type = et_mouse;
    up.code = ec_mouse_left_up;
    up.x = up.y = 50;
    up.ck_status = ecks_left;
    up.touchCount = 1;
    up.touches[0].x = up.touches[0].y = 50;
    up.touches[0].phase = r.phase;
    pEvent e;
    e.copyFrom(up);
    ctx->onEvent(&e);
    EXPECT_EQ(count("a:111"), r.clicks) << "phase " << r.phase;
    EXPECT_EQ(count("a:110"), 1) << "phase " << r.phase;
    EXPECT_EQ(ctx->pressNode(), r.clicks ? a.get() : nullptr) << "phase " << r.phase;
  }
}

// The same release sequence gives no click at frame 5 but a click at frame 6.
TEST_F(EventTest, FirstClickOfTheProcessAtFrameFiveIsNoClick) {
  auto l = listen(a.get(), "a", {ec_mouse_click});
  engine_context().setCurrentFrame(5);
  click(50, 50);
  EXPECT_EQ(count("a:111"), 0);
  engine_context().setCurrentFrame(6);
  click(50, 50);
  EXPECT_EQ(count("a:111"), 1);
}

// The press is on a, the move of 60 leaves every node, and the release is over b. a logs at least
// one drag entry and no click, b gets nothing, and a still receives the release.
TEST_F(EventTest, MovingSixtyUnitsCancelsTheClickAndTheCaptureGetsTheRelease) {
  auto la = listen(a.get(), "a", {ec_mouse_click, ec_mouse_drag, ec_mouse_left_up});
  auto lb = listen(b.get(), "b", {ec_mouse_click, ec_mouse_left_up});
  mouse(ec_mouse_left_down, 50, 50);
  mouse(ec_mouse_move, 110, 50, 60, 0);  // from over a to over nothing
  mouse(ec_mouse_left_up, 250, 50);      // released over b
  EXPECT_EQ(count("a:111"), 0);
  EXPECT_EQ(count("b:111"), 0);
  EXPECT_GE(count("a:107"), 1);
  EXPECT_EQ(count("a:110"), 1);  // the capture node gets the release
}

TEST_F(EventTest, HoverOutThenIn) {
  pObject* param = nullptr;
  auto la = listen(a.get(), "a", {ec_mouse_out, ec_mouse_move});
  la->then = [&](pEvent* e) {
    if (e->code == ec_mouse_out) param = static_cast<pObject*>(e->param);
  };
  auto lb = listen(b.get(), "b", {ec_mouse_in, ec_mouse_move});
  // This first move hovers a, so the next one is a move out of a.
  mouse(ec_mouse_move, 50, 50, 0, 0, 0);
  g_log.clear();
  mouse(ec_mouse_move, 250, 50, 200, 0, 0);
  // A's listener ended the move's bubbling, so the second dispatch of the
  // same move reaches B's hover only.
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:117", "a:101", "b:100"}));
  // The out event's param is the node being entered.
  EXPECT_EQ(param, b.get());
}

// The hook is registered only for left down; after delHook it sees nothing.
TEST_F(EventTest, HookSwallowsWithPassFalse) {
  pPtr<probe_hook> h(new probe_hook());
  h->addHookEvent(ec_mouse_left_down);
  ctx->addHook(h.get());
  auto la = listen(a.get(), "a", {ec_mouse_left_down, ec_mouse_in});
  h->pass = false;
  mouse(ec_mouse_left_down, 50, 50);
  EXPECT_EQ(g_log, (std::vector<std::string>{"hook:109"}));
  EXPECT_EQ(h->chain.size(), 2u);  // a and the root
  h->pass = true;
  g_log.clear();
  mouse(ec_mouse_left_down, 50, 50);
  EXPECT_EQ(count("a:109"), 1);
  ctx->delHook(h.get());
  g_log.clear();
  mouse(ec_mouse_left_down, 50, 50);
  EXPECT_EQ(count("hook:109"), 0);
}

TEST_F(EventTest, BubblingStopsAtTheFirstNodeWithListeners) {
  // inner sits at a's origin, 20 x 20, so the point (10, 10) hits inner before and after a moves
  // to (5, 5).
  pPtr<pObject> inner(new pObject());
  inner->setSize(20, 20);
  a->addChild(inner.get());
  pObject::updateTransformTree(ctx->getRoot(), false);
  auto lroot = listen(ctx->getRoot(), "root", {ec_mouse_left_down});
  mouse(ec_mouse_left_down, 10, 10);
  EXPECT_EQ(count("root:109"), 1);  // inner and a have none: it bubbles up
  auto la = listen(a.get(), "a", {ec_mouse_left_down});
  la->then = [](pEvent* e) { g_log.push_back("local " + std::to_string(int(e->x)) + "," + std::to_string(int(e->y))); };
  // Moving a by (5, 5) makes the delivered coordinates local to a: (10, 10) arrives as (5, 5).
  a->setPosition(5, 5);
  pObject::updateTransformTree(ctx->getRoot(), false);
  g_log.clear();
  mouse(ec_mouse_left_down, 10, 10);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:109", "local 5,5"}));
  // An emptied list still stops the bubbling.
  a->removeListener(ec_mouse_left_down, la.get());
  g_log.clear();
  mouse(ec_mouse_left_down, 10, 10);
  EXPECT_TRUE(g_log.empty());
}

// A press on the focusable node logs 102 then 104. Focusing it again logs only 105, and focusing a
// sends 106 to it and makes a the focus node.
TEST_F(EventTest, FocusAgainSendsCode105) {
  pPtr<focusable> f(new focusable());
  f->setSize(50, 50);
  f->setPosition(400, 0);
  ctx->getRoot()->addChild(f.get());
  pObject::updateTransformTree(ctx->getRoot(), false);
  auto l = listen(f.get(), "f", {ec_active, ec_focus, 105, ec_unfocus});
  mouse(ec_mouse_left_down, 410, 10);
  EXPECT_EQ(g_log, (std::vector<std::string>{"f:102", "f:104"}));
  g_log.clear();
  ctx->focus(f.get());
  EXPECT_EQ(g_log, (std::vector<std::string>{"f:105"}));
  g_log.clear();
  ctx->focus(a.get());
  EXPECT_EQ(g_log, (std::vector<std::string>{"f:106"}));
  EXPECT_EQ(ctx->focusNode(), a.get());
}

// An et_other event is logged by the hook and by nothing else.
TEST_F(EventTest, OtherTypesReachOnlyTheHooks) {
  pPtr<probe_hook> h(new probe_hook());
  h->addHookEvent(ec_world_size_changed);
  ctx->addHook(h.get());
  sys::input_record r;
  r.type = et_other;
  r.code = ec_world_size_changed;
  pEvent e;
  e.copyFrom(r);
  ctx->onEvent(&e);
  EXPECT_EQ(g_log, (std::vector<std::string>{"hook:142"}));
}

// c becomes the hover, capture, press and focus node. Removing it, dropping the test's reference
// and flushing must clear every one of the context's pointers, and the later release and move must
// reach no destroyed node.
TEST_F(EventTest, DestroyedHoveredCapturedFocusedNodeLeavesNoPointer) {
  pPtr<pObject> c(new pObject());
  c->setSize(50, 50);
  c->setPosition(600, 0);
  ctx->getRoot()->addChild(c.get());
  pObject::updateTransformTree(ctx->getRoot(), false);
  mouse(ec_mouse_left_down, 610, 10);
  mouse(ec_mouse_move, 612, 10, 2, 0);
  ctx->focus(c.get());
  ASSERT_EQ(ctx->hoverNode(), c.get());
  ASSERT_EQ(ctx->captureNode(), c.get());
  ASSERT_EQ(ctx->pressNode(), c.get());
  ctx->getRoot()->delChild(c.get());
  // Drops the test's reference so the flush can destroy c.
  c = nullptr;
  pObject::flushReleaseList();
  EXPECT_EQ(ctx->hoverNode(), nullptr);
  EXPECT_EQ(ctx->captureNode(), nullptr);
  EXPECT_EQ(ctx->pressNode(), nullptr);
  EXPECT_EQ(ctx->focusNode(), nullptr);
  EXPECT_EQ(ctx->activeNode(), nullptr);
  mouse(ec_mouse_left_up, 610, 10);  // nothing left to release to
  mouse(ec_mouse_move, 50, 50, 1, 1);
}

TEST_F(EventTest, ListenersMayChangeTheTreeAndTheirOwnLists) {
  auto la = listen(a.get(), "a1", {ec_mouse_left_down});
  auto la2 = listen(a.get(), "a2", {ec_mouse_left_down});
  // While a1 runs, it removes both listeners, empties the root and drops its own outside
  // reference.
  la->then = [&](pEvent*) {
    a->removeListener(ec_mouse_left_down, la.get());
    a->removeListener(ec_mouse_left_down, la2.get());
    ctx->getRoot()->clearChild();
    la = nullptr;  // this listener's last outside reference
  };
  named_listener* second = la2.get();
  la2 = nullptr;
  (void)second;
  mouse(ec_mouse_left_down, 50, 50);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a1:109", "a2:109"}));  // the snapshot still runs a2
  EXPECT_EQ(ctx->getRoot()->childrenCount(), 0);
  // With the tree empty and a and b flushed, the last press hits nothing.
  a = b = nullptr;
  pObject::flushReleaseList();
  mouse(ec_mouse_left_down, 50, 50);
}

TEST_F(EventTest, DraggableNodeMovesInItsParentsSpace) {
  // Dragging a from (50, 50) by (10, 5) moves it by the same amount in the root's space, seen
  // after the transform update.
  a->enableDrag(true);
  a->setScale(1, 1);
  mouse(ec_mouse_left_down, 50, 50);
  mouse(ec_mouse_move, 60, 55, 10, 5);
  pObject::updateTransformTree(ctx->getRoot(), false);
  EXPECT_FLOAT_EQ(a->getX(false), 10);
  EXPECT_FLOAT_EQ(a->getY(false), 5);
}

// A default event answers touch index 2 but not 3 or -1.
TEST_F(EventTest, TouchPointIndices) {
  pEvent e;
  EXPECT_NE(e.getTouchPoint(2), nullptr);
  EXPECT_EQ(e.getTouchPoint(3), nullptr);
  EXPECT_EQ(e.getTouchPoint(-1), nullptr);
}

}  // namespace
}  // namespace zelko::world
