// The window: its visual state by events and enabling, the face it queues
// (none for colour 0), its controls; the batch window's one mesh of quads
// with corners, texture coordinates and index order, the fallback frame and
// the empty batch; the circular screen test.
#include "gui/window.h"

#include <cstring>

#include "gui/button.h"
#include "gui/quad_mesh.h"
#include "gui_fixture.h"
#include "world/render_debug.h"

namespace zelko::gui {
namespace {

using WindowTest = test::GuiTest;

world::pEvent event_for(world::pObject* target, uint32_t code) { return test::logic_event(target, code); }

TEST_F(WindowTest, VisualStateFollowsThePointerAndEnabling) {
  pPtr<pWindow> w(new pWindow());
  EXPECT_EQ(w->state(), ws_enabled);
  EXPECT_STREQ(w->className(), "pWindow");
  EXPECT_TRUE(w->acceptFocus());
  struct step {
    uint32_t code;
    int visual;
  } steps[] = {
      {world::ec_mouse_in, 1},     {world::ec_mouse_left_down, 2}, {world::ec_mouse_left_up, 1},
      {world::ec_mouse_left_down, 2}, {world::ec_mouse_out, 0},    {world::ec_mouse_in, 1},
  };
  for (const step& s : steps) {
    world::pEvent e = event_for(w.get(), s.code);
    w->handleEvent(&e);
    EXPECT_EQ(w->visualState(), s.visual) << s.code;
  }
  // An event for another node changes no bit but recomputes the state.
  pPtr<world::pObject> other(new world::pObject());
  world::pEvent e = event_for(other.get(), world::ec_mouse_out);
  w->handleEvent(&e);
  EXPECT_EQ(w->visualState(), 1);
  // Disabled: state 3 even when the pointer comes in; enabling gives 0 until
  // the next event recomputes it.
  w->enable(false);
  EXPECT_EQ(w->visualState(), 3);
  EXPECT_TRUE(w->state() & ws_over);
  e = event_for(w.get(), world::ec_mouse_in);
  w->handleEvent(&e);
  EXPECT_EQ(w->visualState(), 3);
  w->enable(true);
  EXPECT_EQ(w->visualState(), 0);
  e = event_for(w.get(), world::ec_mouse_left_down);
  w->handleEvent(&e);
  EXPECT_EQ(w->visualState(), 2);
}

TEST_F(WindowTest, TheOverlayCountsLiveWindowsOfEveryKind) {
  pPtr<pWindow> a(new pWindow()), b(new pButton());
  pPtr<pBatchWindow> c(new pBatchWindow());
  debug::toggleDebug(true);
  debug::resetRefreshClock(0);
  debug::updateOverlay(31, nullptr);
  EXPECT_NE(std::string(debug::overlayText()).find(" win[3] "), std::string::npos) << debug::overlayText();
  b = nullptr;
  debug::updateOverlay(62, nullptr);
  EXPECT_NE(std::string(debug::overlayText()).find(" win[2] "), std::string::npos) << debug::overlayText();
  debug::toggleDebug(false);
}

TEST_F(WindowTest, ThroughTheWorldTouchesPressAndReleaseTheWindow) {
  pPtr<world::pObject> ground(new world::pObject());  // what the pointer moves onto
  ground->setSize(200, 150);
  world->getUIRoot()->addChild(ground.get());
  pPtr<pWindow> w(new pWindow());
  w->setSize(50, 40);
  w->setPosition(10, 10);
  world->getUIRoot()->addChild(w.get());
  world::pObject::updateTransformTree(world->getRoot(), false);
  mouse(world::ec_mouse_left_down, 20, 20);
  EXPECT_EQ(w->visualState(), 2);
  mouse(world::ec_mouse_left_up, 20, 20);
  EXPECT_EQ(w->visualState(), 1);
  // The pointer moves off the window.
  world::pEvent move;
  move.type = world::et_mouse;
  move.code = world::ec_mouse_move;
  move.x = move.ax = 150;
  move.y = move.ay = 120;
  move.dx = 130;
  move.dy = 100;
  world->onEvent(&move);
  EXPECT_EQ(w->visualState(), 0);
}

TEST_F(WindowTest, TheFaceIsThePictureTintedAndColourZeroQueuesNothing) {
  pPtr<pWindow> w(new pWindow());
  w->setSize(40, 30);
  w->setPosition(20, 20);
  w->setColor(0xFF00FF00);
  world->getUIRoot()->addChild(w.get());
  frame();
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0], w->pictureControl());
  EXPECT_EQ(rgb(30, 30), 0x00FF00u);
  EXPECT_EQ(rgb(70, 30), 0x000000u);
  w->setColor(0);
  frame();
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(rgb(30, 30), 0x000000u);
}

TEST_F(WindowTest, TextControlIsMadeOnDemandAndClearChildReleasesIt) {
  pPtr<pWindow> w(new pWindow());
  EXPECT_STREQ(w->getText(), "");
  EXPECT_EQ(w->textControl(), nullptr);
  world::pText* t = w->getTextControl();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getParent(), w.get());
  EXPECT_EQ(w->getTextControl(), t);
  t->setText("hello");
  EXPECT_STREQ(w->getText(), "hello");
  w->clearChild();
  world::pObject::flushReleaseList();
  EXPECT_EQ(w->textControl(), nullptr);
  EXPECT_STREQ(w->getText(), "");
  EXPECT_NE(w->getTextControl(), nullptr);
}

// A 64 x 32 atlas with a frame "a.png" at (0, 0, 16, 16), "b.png" rotated at
// (16, 0, 16, 8) (8 wide in the atlas) and "default.png" at (32, 0, 8, 8).
class BatchTest : public test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    solid_png("atlas.png", 64, 32, 0xFF0000FF);
    files->bundle.write("atlas.json", R"({"frames": [
      {"filename": "a.png", "rotated": false, "frame": {"x": 0, "y": 0, "w": 16, "h": 16}},
      {"filename": "b.png", "rotated": true, "frame": {"x": 16, "y": 0, "w": 16, "h": 8}},
      {"filename": "default.png", "frame": {"x": 32, "y": 0, "w": 8, "h": 8}}]})");
    world::pTexturePackMgr::instance()->addTexturePack("ui:atlas.png", "ui:atlas.json");
    atlas = loaded("ui:atlas.png");
  }
  void TearDown() override {
    atlas = nullptr;  // before the GL host goes
    GuiTest::TearDown();
  }
  pPtr<world::pTexture> atlas;
};

TEST_F(BatchTest, OneMeshOfFourQuadsWithCornersUvAndIndexOrder) {
  test::cpu_mesh_server meshes(host());
  pPtr<pBatchWindow> root(new pBatchWindow());
  root->setRootNode("ui:atlas.png");
  EXPECT_TRUE(root->isRoot());
  root->setImage("ui:a.png");
  root->setSize(20, 10);
  root->setPosition(5, 6);
  pPtr<world::pObject> plain(new world::pObject());  // not a member
  root->addChild(plain.get());
  std::vector<pPtr<pBatchWindow>> kids;
  for (int i = 0; i < 3; ++i) {
    kids.emplace_back(new pBatchWindow());
    kids.back()->setImage(i == 1 ? "b.png" : "a.png");
    kids.back()->setSize(10, 10);
    kids.back()->setPosition(static_cast<float>(30 * i), 0);
    root->addChild(kids.back().get());
  }
  world::pObject::updateTransformTree(root.get(), false);
  std::vector<pBatchWindow*> members;
  root->collectMembers(&members);
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0], root.get());  // z 0: the node before its children
  world::pRenderQueue queue;          // no target: the draw call does nothing
  root->draw(&queue, nullptr);
  EXPECT_EQ(root->lastQuadCount(), 4);
  auto* m = static_cast<test::cpu_mesh*>(root->mesh());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vertex_count(), 16u);
  EXPECT_EQ(m->primitives, 8);
  const uint16_t order[6] = {4, 5, 6, 6, 5, 7};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(m->indices[6 + i], order[i]);
  const quad_vertex* v = m->as<quad_vertex>();
  // The root: corners (0,0), (e,0), (0,e), (e,e) of its 20 x 10 at (5, 6).
  EXPECT_FLOAT_EQ(v[0].x, 5); EXPECT_FLOAT_EQ(v[0].y, 6);
  EXPECT_FLOAT_EQ(v[1].x, 25); EXPECT_FLOAT_EQ(v[1].y, 6);
  EXPECT_FLOAT_EQ(v[2].x, 5); EXPECT_FLOAT_EQ(v[2].y, 16);
  EXPECT_FLOAT_EQ(v[3].x, 25); EXPECT_FLOAT_EQ(v[3].y, 16);
  EXPECT_FLOAT_EQ(v[3].u, 16.0f / 64); EXPECT_FLOAT_EQ(v[3].v, 16.0f / 32);
  EXPECT_EQ(v[0].argb, 0xFFFFFFFFu);
  // The second child's rotated frame: u spans h / W, v spans w / H, corners
  // (u+du, v), (u+du, v+dv), (u, v), (u, v+dv).
  const quad_vertex* b = v + 4 * 2;
  float u = 16.0f / 64, du = 8.0f / 64, dv = 16.0f / 32;
  EXPECT_FLOAT_EQ(b[0].u, u + du); EXPECT_FLOAT_EQ(b[0].v, 0);
  EXPECT_FLOAT_EQ(b[1].u, u + du); EXPECT_FLOAT_EQ(b[1].v, dv);
  EXPECT_FLOAT_EQ(b[2].u, u); EXPECT_FLOAT_EQ(b[2].v, 0);
  EXPECT_FLOAT_EQ(b[3].u, u); EXPECT_FLOAT_EQ(b[3].v, dv);
  EXPECT_FLOAT_EQ(b[0].x, 5 + 30);
  // A member never draws itself: its batch root does.
  kids[0]->draw(&queue, nullptr);
  EXPECT_EQ(kids[0]->lastQuadCount(), 0);
  // The mesh is kept while large enough.
  kids[2]->show(false);
  root->draw(&queue, nullptr);
  EXPECT_EQ(root->lastQuadCount(), 3);
  EXPECT_EQ(static_cast<test::cpu_mesh*>(root->mesh()), m);
}

TEST_F(BatchTest, AMissingFrameFallsBackToTheDefaultOnce) {
  test::cpu_mesh_server meshes(host());
  pPtr<pBatchWindow> root(new pBatchWindow());
  root->setRootNode("ui:atlas.png");
  root->setImage("ui:nothing.png");
  world::pObject::updateTransformTree(root.get(), false);
  world::pRenderQueue queue;
  root->draw(&queue, nullptr);
  EXPECT_EQ(root->lastQuadCount(), 1);
  EXPECT_STREQ(root->getTexturePath(), "ui:default.png");
  EXPECT_FLOAT_EQ(root->sampleOffset(), 0.25f);
  EXPECT_FLOAT_EQ(root->vertexOffset(), 0.0005f);
  const quad_vertex* v = static_cast<test::cpu_mesh*>(root->mesh())->as<quad_vertex>();
  EXPECT_FLOAT_EQ(v[0].u, 32.25f / 64);
  EXPECT_FLOAT_EQ(v[3].u, (32.25f + 7.5f) / 64);
  EXPECT_FLOAT_EQ(v[3].x, 10 * 1.0005f);
  // Without a pack, or with no member shown, nothing is drawn.
  root->setRootNode(nullptr);
  EXPECT_FALSE(root->isRoot());
  root->draw(&queue, nullptr);
  EXPECT_EQ(root->lastQuadCount(), 0);
  pPtr<pBatchWindow> empty(new pBatchWindow());
  empty->setRootNode("ui:atlas.png");
  empty->showSelf(false);
  empty->draw(&queue, nullptr);
  EXPECT_EQ(empty->lastQuadCount(), 0);
  EXPECT_EQ(empty->mesh(), nullptr);
}

TEST_F(BatchTest, TheBatchDrawsItsQuadsOnScreen) {
  pPtr<pBatchWindow> root(new pBatchWindow());
  root->setRootNode("ui:atlas.png");
  root->setImage("a.png");
  root->setSize(30, 30);
  root->setPosition(10, 10);
  pPtr<pBatchWindow> kid(new pBatchWindow());
  kid->setImage("a.png");
  kid->setSize(30, 30);
  kid->setPosition(100, 0);
  root->addChild(kid.get());
  world->getUIRoot()->addChild(root.get());
  frame();
  EXPECT_EQ(rgb(20, 20), 0x0000FFu);
  EXPECT_EQ(rgb(120, 20), 0x0000FFu);
  EXPECT_EQ(rgb(70, 20), 0x000000u);
}

TEST_F(WindowTest, ARotatedCircleWindowUsesTheCircleTest) {
  pPtr<pCircleRectWindow> w(new pCircleRectWindow());
  w->setSize(100, 100);
  // Centre near (260, 75): outside the 200 x 150 screen rectangle, but
  // within the circles' reach (radius 50 + 125) of the screen centre.
  w->setPosition(210, 25);
  w->setRot(0, 0, 0.1f);
  world->getUIRoot()->addChild(w.get());
  world::pObject::updateTransformTree(world->getRoot(), false);
  EXPECT_TRUE(w->flags() & world::of_rotated);
  EXPECT_TRUE(w->isInScreen());
  w->setPosition(500, 25);
  world::pObject::updateTransformTree(world->getRoot(), false);
  EXPECT_FALSE(w->isInScreen());
}

}  // namespace
}  // namespace zelko::gui
