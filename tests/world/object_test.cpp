// The scene-graph node: defaults and setters, the transform pass (anchors,
// world corners against an independent product, recompute counts), the
// render order, hit tests and the deferred release.
#include "world/object.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "world/render_queue.h"

namespace zelko::world {
namespace {

// Builds a detached node of the given size, 10 by 10 unless told otherwise.
pPtr<pObject> node(float w = 10, float h = 10) {
  pPtr<pObject> n(new pObject());
  n->setSize(w, h);
  return n;
}

class ObjectTest : public ::testing::Test {
 protected:
  // Nodes removed during a test are freed here rather than in the next test.
  void TearDown() override { pObject::flushReleaseList(); }
};

TEST_F(ObjectTest, NewNodeReadsBackItsDefaults) {
  pPtr<pObject> n(new pObject());
  EXPECT_EQ(n->getWidth(), 10);
  EXPECT_EQ(n->getHeight(), 10);
  EXPECT_EQ(n->getSX(false), 1);
  EXPECT_EQ(n->getColor(), 0xFFFFFFFFu);
  EXPECT_EQ(n->getAlpha(), 255u);
  EXPECT_EQ(n->getAlignX(), 1);
  EXPECT_EQ(n->getAlignY(), 1);
  EXPECT_TRUE(n->isSelfShow());
  EXPECT_TRUE(n->isChildShow());
  EXPECT_TRUE(n->isEnableEvent());
  EXPECT_FALSE(n->canDrag());
  EXPECT_FALSE(n->isClipDraw());
  EXPECT_EQ(n->getRenderLayer(), 0);
  EXPECT_EQ(n->hsv_multiply, 0xFFFFFFFFu);
  EXPECT_EQ(n->hsv_add, 0x646464u);
  EXPECT_EQ(n->cursorMode, 1000u);
  EXPECT_EQ(n->getName(), nullptr);
}

TEST_F(ObjectTest, PlacementSettersStampAndOthersDoNot) {
  pPtr<pObject> n(new pObject());
  struct setter {
    const char* name;
    void (*apply)(pObject*);
    bool stamps;
  } table[] = {
      {"setPosition", [](pObject* o) { o->setPosition(1, 2); }, true},
      {"move", [](pObject* o) { o->move(1, 2); }, true},
      {"setZ", [](pObject* o) { o->setZ(3); }, true},
      {"setRot", [](pObject* o) { o->setRot(0, 0, 1); }, true},
      {"setScale", [](pObject* o) { o->setScale(2, 2); }, true},
      {"setSkew", [](pObject* o) { o->setSkew(0.1f, 0); }, true},
      {"setKeyPoint", [](pObject* o) { o->setKeyPoint(1, 1); }, true},
      {"setSize", [](pObject* o) { o->setSize(5, 5); }, true},
      {"setAlignX", [](pObject* o) { o->setAlignX(2); }, true},
      {"setRX", [](pObject* o) { o->setRX(2); }, true},
      {"setOffsetY", [](pObject* o) { o->setOffsetY(2); }, true},
      {"setClipDraw", [](pObject* o) { o->setClipDraw(true); }, true},
      {"setRenderLayer", [](pObject* o) { o->setRenderLayer(2); }, true},
      {"setColor", [](pObject* o) { o->setColor(0xFF00FF00); }, false},
      {"setHSVAdd", [](pObject* o) { o->setHSVAdd(1, 0, 0); }, false},
      {"show", [](pObject* o) { o->show(true); }, false},
      {"enableDrag", [](pObject* o) { o->enableDrag(true); }, false},
  };
  for (const auto& s : table) {
    // Each setter is applied to the same node; placement setters must advance the stamp, and
    // colour, HSV, visibility and drag must not.
    int64_t before = n->modificationStamp();
    s.apply(n.get());
    EXPECT_EQ(n->modificationStamp() > before, s.stamps) << s.name;
  }
}

TEST_F(ObjectTest, ColourAndHsvPacking) {
  pPtr<pObject> n(new pObject());
  n->setColor(0x80123456);
  // 300 does not fit a byte; the value read back is 44, that is 300 minus 256.
  n->setAlpha(300);
  EXPECT_EQ(n->getAlpha(), 44u);
  EXPECT_EQ(n->getColor() & 0xFFFFFF, 0x123456u);
  n->setHSVMutiply(2, 1, 1);
  EXPECT_EQ(n->hsv_multiply & 0xFF, 0xFEu);
  // An out-of-range -2 reads back as 0 in the low byte rather than wrapping.
  n->setHSVAdd(-2, 0, 0);
  EXPECT_EQ(n->hsv_add & 0xFF, 0u);
  EXPECT_EQ((n->hsv_add >> 8) & 0xFF, 100u);
}

TEST_F(ObjectTest, MoveFollowsTheAnchorModes) {
  struct row {
    int mode;
    float x, offset, right;
  } table[] = {{1, 5, 0, 0}, {2, 0, 5, 0}, {3, 0, 0, -5}, {4, 5, 0, -5}, {7, 0, 0, 0}};
  for (const auto& r : table) {
    pPtr<pObject> n(new pObject());
    n->setAlignX(r.mode);
    n->move(5, 0);
    EXPECT_EQ(n->getX(false), r.x) << r.mode;
    EXPECT_EQ(n->getOffsetX(), r.offset) << r.mode;
    EXPECT_EQ(n->getRX(), r.right) << r.mode;
  }
}

TEST_F(ObjectTest, AnchorTable) {
  struct row {
    int mode;
    float parent_w, x, right, w, scale, kx;
    float computed_x, width;
  } table[] = {
      {1, 300, 10, 0, 50, 1, 0, 10, 50},
      {2, 300, 0, 0, 50, 2, 0, 100, 50},   // centre, scale 2
      {3, 300, 0, 20, 50, 1, 0, 230, 50},  // right margin
      {4, 200, 10, 20, 50, 1, 0, 10, 170}, // left and right
      {9, 300, 7, 0, 50, 1, 0, 7, 50},     // unknown mode: by x alone
  };
  for (const auto& r : table) {
    pPtr<pObject> parent = node(r.parent_w, 100);
    pPtr<pObject> child = node(r.w, 10);
    parent->addChild(child.get());
    child->setAlignX(r.mode);
    child->setPosition(r.x, 0);
    child->setRX(r.right);
    child->setScale(r.scale, 1);
    child->setKeyPoint(r.kx, 0);
    // computedX and the stretched width are only settled by the transform pass.
    pObject::updateTransformTree(parent.get(), false);
    EXPECT_FLOAT_EQ(child->computedX(), r.computed_x) << "mode " << r.mode;
    EXPECT_FLOAT_EQ(child->getWidth(), r.width) << "mode " << r.mode;
  }
}

// A position or size a script set to NaN or past an int's range reads back
// as an int without an undefined conversion.
TEST_F(ObjectTest, IntPositionsOfPositionsNoIntHolds) {
  const struct {
    float x;
    int want;
  } cases[] = {{12.9f, 12},           {-12.9f, -12},          {__builtin_nanf(""), 0},
               {1e10f, INT32_MAX},    {-1e10f, INT32_MIN},    {__builtin_inff(), INT32_MAX},
               {-__builtin_inff(), INT32_MIN}, {-2147483648.0f, INT32_MIN}};
  pPtr<pObject> o = node(10, 10);
  for (const auto& c : cases) {
    o->setPosition(c.x, c.x);
    EXPECT_EQ(o->getIntX(false), c.want) << c.x;
    EXPECT_EQ(o->getIntY(false), c.want) << c.x;
    // Sizes go through the same conversion as positions.
    o->setSize(c.x, c.x);
    EXPECT_EQ(o->getIntWidth(), c.want) << c.x;
    EXPECT_EQ(o->getIntHeight(), c.want) << c.x;
  }
}

// The world matrix against a product written out by hand: key point, scale,
// rotation about the normal, translation, then the parent's translation.
TEST_F(ObjectTest, WorldCornersMatchAnIndependentProduct) {
  pPtr<pObject> parent = node(400, 400);
  parent->setPosition(100, 50);
  pPtr<pObject> child = node(40, 20);
  parent->addChild(child.get());
  child->setPosition(30, 10);
  child->setKeyPoint(20, 10);
  child->setScale(2, 0.5f);
  const float a = 0.7f;
  child->setRot(0, 0, a);
  pObject::updateTransformTree(parent.get(), false);
  const float corners[4][2] = {{0, 0}, {40, 0}, {0, 20}, {40, 20}};
  for (const auto& c : corners) {
    // The key point is subtracted first, then the scale of 2 by 0.5 applies, then the rotation by
    // a, then the child's and the parent's positions are added.
    float px = (c[0] - 20) * 2, py = (c[1] - 10) * 0.5f;
    float rx = px * std::cos(a) - py * std::sin(a), ry = px * std::sin(a) + py * std::cos(a);
    float ex = rx + 30 + 100, ey = ry + 10 + 50;
    float x = c[0], y = c[1];
    child->localToWorld(x, y);
    EXPECT_NEAR(x, ex, 1e-3) << c[0] << "," << c[1];
    EXPECT_NEAR(y, ey, 1e-3) << c[0] << "," << c[1];
    // The inverse transform must bring each corner back within the same tolerance.
    child->worldToLocal(x, y);
    EXPECT_NEAR(x, c[0], 1e-3);
    EXPECT_NEAR(y, c[1], 1e-3);
  }
  EXPECT_TRUE(child->flags() & of_rotated);
}

TEST_F(ObjectTest, OnlyChangedSubtreesAreRecomputed) {
  pPtr<pObject> root = node(), a = node(), b = node(), a1 = node();
  root->addChild(a.get());
  root->addChild(b.get());
  a->addChild(a1.get());
  pObject::updateTransformTree(root.get(), false);
  // The first pass computes every node once.
  EXPECT_EQ(a1->recomputeCount(), 1u);
  // A second pass with nothing changed recomputes nothing.
  pObject::updateTransformTree(root.get(), false);
  EXPECT_EQ(root->recomputeCount(), 1u);
  EXPECT_EQ(a1->recomputeCount(), 1u);
  // Moving a recomputes a and its child a1, but not its sibling b.
  a->setPosition(5, 5);
  pObject::updateTransformTree(root.get(), false);
  EXPECT_EQ(a->recomputeCount(), 2u);
  EXPECT_EQ(a1->recomputeCount(), 2u);
  EXPECT_EQ(b->recomputeCount(), 1u);
  // Hidden children keep their last matrices.
  a->showChild(false);
  a->setPosition(9, 9);
  pObject::updateTransformTree(root.get(), false);
  EXPECT_EQ(a1->recomputeCount(), 2u);
}

TEST_F(ObjectTest, RenderLayerTakesEffectAtTheNextPass) {
  pPtr<pObject> root = node(), child = node();
  root->addChild(child.get());
  pObject::updateTransformTree(root.get(), false);
  child->setRenderLayer(3);
  root->setRenderLayer(-1);
  pObject::updateTransformTree(root.get(), false);
  // The child was set to 3, yet with the root at -1 it reads back 2 after the pass.
  EXPECT_EQ(child->getRenderLayer(), 2);
  EXPECT_EQ(root->getRenderLayer(), -1);
}

// Runs a full frame into a fresh queue (transform pass, update, render) with the culling screen at
// 1024 by 768, and returns the items on layer 5.
std::vector<pRenderItem*> rendered(pObject* root) {
  pRenderQueue q;
  pRenderContext rc;
  rc.queue = &q;
  set_culling_screen(1024, 768);
  pObject::updateTransformTree(root, false);
  root->update(0);
  root->render(&rc);
  return q.layerItems(5);
}

TEST_F(ObjectTest, ChildrenRenderByZAroundTheirParent) {
  pPtr<pObject> parent = node(), c5 = node(), c0 = node(), cm3 = node();
  parent->addChild(c0.get());
  parent->addChild(cm3.get());
  parent->addChild(c5.get());
  c5->setZ(5);
  c0->setZ(0);
  cm3->setZ(-3);
  // The child at z 5 comes before its parent, and the children at z 0 and -3 after it.
  std::vector<pRenderItem*> want = {c5.get(), parent.get(), c0.get(), cm3.get()};
  EXPECT_EQ(rendered(parent.get()), want);

  // Turned around the y axis by half a turn: mirrored, children ascending.
  parent->setRot(0, 3.14159265f, 0);
  pObject::updateTransformTree(parent.get(), false);
  std::vector<pRenderItem*> mirrored = {cm3.get(), c0.get(), parent.get(), c5.get()};
  EXPECT_EQ(rendered(parent.get()), mirrored);
}

TEST_F(ObjectTest, EqualZKeepsInsertionOrderAndBringTopMovesBehind) {
  pPtr<pObject> parent = node(), a = node(), b = node(), c = node();
  parent->addChild(a.get());
  parent->addChild(b.get());
  parent->addChild(c.get());
  c->setZ(-1);
  // Sorting keeps a and b in insertion order, since their z is equal, and puts c at z -1 last;
  // bringTop then moves a past b, giving b, a, c.
  parent->sortChildren();
  a->bringTop();
  std::vector<pObject*> order;
  for (auto& ch : parent->children()) order.push_back(ch.get());
  EXPECT_EQ(order, (std::vector<pObject*>{b.get(), a.get(), c.get()}));
  // nextChild of the last child is null, and so is nextChild of a node that is not a child.
  EXPECT_EQ(parent->nextChild(c.get()), nullptr);
  EXPECT_EQ(parent->nextChild(parent.get()), nullptr);
  EXPECT_EQ(c->firstChild(), nullptr);
}

TEST_F(ObjectTest, HitTestTable) {
  // parent 100x100 at 0,0; child 50x50 at 80,80 (sticks out); last child first.
  pPtr<pObject> root = node(1000, 1000);
  pPtr<pObject> parent = node(100, 100);
  pPtr<pObject> out = node(50, 50), over = node(20, 20);
  root->addChild(parent.get());
  parent->addChild(out.get());
  parent->addChild(over.get());
  out->setPosition(80, 80);
  over->setPosition(85, 85);
  // With the root's own events off, a miss returns null instead of the root.
  root->enableEventSelf(false);
  struct row {
    const char* what;
    float x, y;
    bool clip, own;
    pObject* want;
  } table[] = {
      {"inside the parent only", 10, 10, false, true, parent.get()},
      {"right bottom edge inclusive", 100, 100, false, true, over.get()},
      {"last child first", 90, 90, false, true, over.get()},
      {"child sticking out is hit", 120, 120, false, true, out.get()},
      {"clipping parent hides it", 120, 120, true, true, nullptr},
      {"own rectangle off", 10, 10, false, false, nullptr},
      {"own rectangle off, child still hit", 90, 90, false, false, over.get()},
      {"clipping without own rectangle", 90, 90, true, false, nullptr},
  };
  for (const auto& r : table) {
    // Each row sets clipping and the parent's own rectangle, then reruns the pass before testing.
    parent->setClipDraw(r.clip);
    parent->enableEventSelf(r.own);
    pObject::updateTransformTree(root.get(), false);
    EXPECT_EQ(root->hitTest(r.x, r.y), r.want) << r.what;
  }
}

TEST_F(ObjectTest, CoverBoxWidensTheHitRectangle) {
  pPtr<pObject> n = node(10, 10);
  pObject::updateTransformTree(n.get(), false);
  EXPECT_EQ(n->hitTest(15, 5), nullptr);
  // After this call the 10-wide node answers at x 15 and at -3 but not at -6.
  n->setCoverBox(-5, 0, 10, 0);
  EXPECT_EQ(n->hitTest(15, 5), n.get());
  EXPECT_EQ(n->hitTest(-3, 5), n.get());
  EXPECT_EQ(n->hitTest(-6, 5), nullptr);
}

class ReleasingChild : public pObject {
 public:
  // Returning true asks for this node to be removed.
  bool onUpdate(float) override { return true; }
};

TEST_F(ObjectTest, ChildAskingForRemovalLivesUntilTheFlush) {
  pPtr<pObject> parent = node();
  pObject* raw = new ReleasingChild();
  parent->addChild(raw);
  // The class's live-object counter shows whether the removed child was already destroyed.
  auto* counter = raw->counter.record();
  int64_t live = counter->cur.load();
  // The update detaches the child at once but only queues its destruction.
  parent->update(0);
  EXPECT_EQ(parent->childrenCount(), 0);
  EXPECT_EQ(raw->getParent(), nullptr);
  EXPECT_EQ(counter->cur.load(), live);  // still alive
  pObject::flushReleaseList();
  EXPECT_EQ(counter->cur.load(), live - 1);
}

TEST_F(ObjectTest, NoNodeBecomesItsOwnAncestor) {
  pPtr<pObject> a = node(), b = node(), c = node();
  a->addChild(b.get());
  b->addChild(c.get());
  // Making a node its own child or a child of its descendant is refused with false, and nothing
  // changes.
  EXPECT_FALSE(a->addChild(a.get()));
  EXPECT_FALSE(c->addChild(a.get()));  // a is c's grandparent
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(c->childrenCount(), 0);
  pPtr<pObject> d = node();
  a->addChild(d.get());
  // setParent refuses the same kind of cycle and leaves both nodes as they were.
  a->setParent(d.get());  // d is a's child: refused
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(d->getParent(), a.get());
  // A node that already has a parent cannot be added elsewhere; this throws rather than failing
  // quietly.
  EXPECT_THROW(c->addChild(d.get()), std::runtime_error);  // d has a parent
}

TEST_F(ObjectTest, NullChildrenAreRefusedNotFatal) {
  pPtr<pObject> a = node();
  // A null child throws invalid_argument; removing null just returns false.
  EXPECT_THROW(a->addChild(nullptr), std::invalid_argument);
  EXPECT_FALSE(a->delChild(nullptr));
  EXPECT_EQ(a->childrenCount(), 0);
}

// A chain as deep as a tree may be: every pass walks it, the deepest node
// is hit, and one level more is refused; releasing it takes one flush.
TEST_F(ObjectTest, AChainAsDeepAsAllowedRunsEveryPassAndDeeperIsRefused) {
  pPtr<pObject> root = node();
  auto* counter = root->counter.record();
  // The root itself is not counted, since it too is released at the end.
  const int64_t live = counter->cur.load() - 1;
  pObject* deepest = root.get();
  // kMaxTreeDepth nodes are chained below the root, so the last sits at exactly that depth.
  for (int i = 0; i < pObject::kMaxTreeDepth; ++i) {
    pPtr<pObject> c = node();
    ASSERT_TRUE(deepest->addChild(c.get()));
    deepest = c.get();
  }
  EXPECT_EQ(deepest->depth(), pObject::kMaxTreeDepth);
  deepest->setPosition(1, 1);
  // One render item for every node in the chain, plus one for the root.
  EXPECT_EQ(rendered(root.get()).size(), static_cast<size_t>(pObject::kMaxTreeDepth) + 1);
  // The deepest node is offset by 1, so it spans 1 to 11 in world x and y; 10.5 lies outside the
  // other nodes, which span 0 to 10, so only it is hit.
  EXPECT_EQ(root->hitTest(10.5f, 10.5f), deepest);
  EXPECT_EQ(deepest->getX(true), 1);
  // The recursive setters must also reach the bottom of the chain.
  root->setAlphaRecursion(7);
  root->setHSVMutiplyRecursion(1, 1, 0.5f);
  EXPECT_EQ(deepest->getAlpha(), 7u);

  pPtr<pObject> extra = node();
  // A child under the deepest node would pass the limit: it throws and both nodes stay unchanged.
  EXPECT_THROW(deepest->addChild(extra.get()), std::length_error);
  EXPECT_EQ(extra->getParent(), nullptr);
  EXPECT_EQ(deepest->childrenCount(), 0);
  pPtr<pObject> above = node();
  // Putting the root under another node would push the whole chain one level past the limit.
  EXPECT_THROW(above->addChild(root.get()), std::length_error);  // the whole chain one level down
  EXPECT_EQ(root->getParent(), nullptr);

  // A subtree moved nearer the root counts its levels from there.
  pObject* middle = root.get();
  // Ten steps down leads to depth 10, so its first child is at depth 11.
  for (int i = 0; i < 10; ++i) middle = middle->firstChild();
  pPtr<pObject> lower(middle->firstChild());
  ASSERT_EQ(lower->depth(), 11);
  ASSERT_TRUE(middle->delChild(lower.get()));
  // A detached subtree counts from 0; reattached under the root it starts at 1, so everything
  // below it rises by 10 levels and leaves room for extra.
  EXPECT_EQ(lower->depth(), 0);
  ASSERT_TRUE(root->addChild(lower.get()));
  EXPECT_EQ(lower->depth(), 1);
  EXPECT_EQ(deepest->depth(), pObject::kMaxTreeDepth - 10);
  EXPECT_TRUE(deepest->addChild(extra.get()));
  EXPECT_EQ(extra->depth(), pObject::kMaxTreeDepth - 9);

  // Dropping every reference and flushing once frees the whole chain, bringing the counter back to
  // its starting value.
  extra = nullptr;
  lower = nullptr;
  root = nullptr;
  above = nullptr;
  pObject::flushReleaseList();
  EXPECT_EQ(counter->cur.load(), live);
}

// Runs f on a thread whose stack is only size bytes, and waits for it.
void on_small_stack(size_t size, const std::function<void()>& f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
  pthread_t thread;
  // A captureless lambda converts to the function pointer pthread_create needs; f stays valid
  // because the thread is joined before returning.
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&f)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

// A node that asks to be removed at its first update.
class leaving_node : public pObject {
 public:
  // Only the first update returns true, so the node asks to be removed once.
  bool onUpdate(float) override { return ++updates == 1; }
  int updates = 0;
};

// How much stack a tree level takes depends on the build (sanitizers,
// optimisation): the passes must hold the deepest allowed chain whatever the
// thread's stack, here one of 1 MiB, far less than the chain's levels take
// in any build.
TEST_F(ObjectTest, EveryPassHoldsTheDeepestChainOnASmallStack) {
  pPtr<pObject> root = node();
  pObject* parent = root.get();
  // kMaxTreeDepth - 1 plain nodes, then the leaf, which sits at exactly the allowed depth.
  for (int i = 0; i < pObject::kMaxTreeDepth - 1; ++i) {
    pPtr<pObject> c = node();
    ASSERT_TRUE(parent->addChild(c.get()));
    parent = c.get();
  }
  pPtr<leaving_node> leaf(new leaving_node());
  leaf->setSize(10, 10);
  ASSERT_TRUE(parent->addChild(leaf.get()));
  ASSERT_EQ(leaf->depth(), pObject::kMaxTreeDepth);

  std::vector<pRenderItem*> items;
  pObject* hit_before = nullptr;
  pObject* hit_after = nullptr;
  // Every pass runs on a thread with a 1 MiB stack.
  on_small_stack(1024 * 1024, [&] {
    hit_before = root->hitTest(5, 5);
    items = rendered(root.get());  // the update in it removes the leaf
    hit_after = root->hitTest(5, 5);
    root->setAlphaRecursion(9);
    root->setHSVMutiplyRecursion(1, 0.5f, 1);
  });
  EXPECT_EQ(hit_before, leaf.get());
  EXPECT_EQ(leaf->updates, 1);
  EXPECT_EQ(leaf->getParent(), nullptr);
  // With the leaf removed, the point falls to the leaf's former parent.
  EXPECT_EQ(hit_after, parent);
  // The root plus kMaxTreeDepth - 1 plain nodes; the removed leaf adds no item.
  EXPECT_EQ(items.size(), static_cast<size_t>(pObject::kMaxTreeDepth));
  EXPECT_EQ(parent->getAlpha(), 9u);
  float h = 0, s = 0, v = 0;
  parent->getColorMultiply(&h, &s, &v);
  EXPECT_EQ(s, 0.5f);
}

TEST_F(ObjectTest, TurnedClipUsesTheTransformedBox) {
  pPtr<pObject> n = node(100, 50);
  n->setPosition(200, 200);
  n->setClipDraw(true);
  // Half a turn about z maps the box onto x 100 to 200 and y 150 to 200; the corner at 100, 50
  // lands at 200 minus 100, 200 minus 50.
  n->setRot(0, 0, 3.14159265f);
  pObject::updateTransformTree(n.get(), false);
  ASSERT_NE(n->clipItem(), nullptr);
  const clip_rect& r = n->clipItem()->rect;
  EXPECT_EQ(r.kind, 1);
  EXPECT_NEAR(r.x0, 100, 1e-3);
  EXPECT_NEAR(r.x1, 200, 1e-3);
  EXPECT_NEAR(r.y0, 150, 1e-3);
  EXPECT_NEAR(r.y1, 200, 1e-3);
  // Mirrored by a negative scale: the box still runs from low to high.
  n->setRot(0, 0, 0);
  // A scale of -1 mirrors the box left of its position, but x0 must still be below x1.
  n->setScale(-1, 1);
  pObject::updateTransformTree(n.get(), false);
  EXPECT_EQ(n->clipItem()->rect.kind, 1);
  EXPECT_NEAR(n->clipItem()->rect.x0, 100, 1e-3);
  EXPECT_NEAR(n->clipItem()->rect.x1, 200, 1e-3);
}

}  // namespace
}  // namespace zelko::world
