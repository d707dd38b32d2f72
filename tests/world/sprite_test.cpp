// Sprites and the cursor: the play table driven step by step from a real
// script (frames at speed 2, one "onStop", endless and auto-removed plays,
// speed 0 and a huge speed), the pack's own speed after setTexture, sizes
// and hit tests before and after the pack loads, the mask-hole hit test,
// key points and mirror in pixels, drawAt, the cursor's pack name, the
// overlay's sprite count, and "onLoad" handlers that change the tree while
// the queue is being drawn.
#include "world/sprite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawable_fixture.h"
#include "../foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "world/render_debug.h"
#include "world/world.h"


namespace zelko::world {
namespace {

// The design screen of the world: the target's size.
class screen64 : public context_window {
 public:
  int contextWidth() override { return 64; }
  int contextHeight() override { return 64; }
  float contextScaleX() override { return 1; }
  float contextScaleY() override { return 1; }
};

struct pack_spec {
  std::vector<uint32_t> colours = {0xFFFF0000};  // one 8 x 8 frame per colour
  uint32_t speed = 2;
  uint16_t keyx = 0, keyy = 0;
  int16_t x = 0, y = 0;  // every frame's place in the image
  std::string mask;
  uint32_t mask_width = 0, mask_height = 0;
};

std::string build_pack(const pack_spec& s) {
  zelko::test::kxi_pack p;
  p.version = 18;
  p.encoding = 2;
  p.speed = s.speed;
  p.keyx = s.keyx;
  p.keyy = s.keyy;
  p.width = 16;
  p.height = 16;
  p.mask = s.mask;
  p.mask_width = s.mask_width;
  p.mask_height = s.mask_height;
  for (uint32_t c : s.colours) {
    std::vector<uint8_t> px(8 * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = static_cast<uint8_t>(c >> 16), px[i + 1] = static_cast<uint8_t>(c >> 8);
      px[i + 2] = static_cast<uint8_t>(c), px[i + 3] = static_cast<uint8_t>(c >> 24);
    }
    zelko::test::kxi_frame f;
    f.x = s.x;
    f.y = s.y;
    f.w = 8;
    f.h = 8;
    f.data = zelko::test::write_png(px, 8, 8, 4);
    p.frames.push_back(f);
  }
  return zelko::test::build_kxi(p);
}

// A pack of 8 x 8 frames, one per colour, at the given speed.
std::string pack_of(std::vector<uint32_t> colours, uint32_t speed = 2) {
  pack_spec spec;
  spec.colours = std::move(colours);
  spec.speed = speed;
  return build_pack(spec);
}

class SpriteTest : public test::DrawableTest {
 protected:
  void SetUp() override {
    DrawableTest::SetUp();
    ASSERT_TRUE(lua_.start());
    script::register_all(lua_.server.get());
    files->server().mount("ui", files->bundle.path().c_str());
    put("walk.kxi", pack_of({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
  }
  void TearDown() override {
    run("world = nil; collectgarbage()");
    pWorld::destroyInstance();
    lua_.server.reset();
    pObject::flushReleaseList();
    DrawableTest::TearDown();
  }

  void run(const std::string& code) { ASSERT_TRUE(lua_.run(code)) << code; }
  std::string eval(const std::string& expr) { return lua_.eval(expr); }
  // The loaded pack of that name (its load run to the end).
  pTexture* loaded(const char* name) {
    pTexture* t = pTexture::find(name);
    EXPECT_TRUE(t) << name;
    EXPECT_TRUE(test::settle(t)) << name;
    EXPECT_TRUE(t && t->isLoaded()) << name;
    return t;
  }
  // A world on a 64 x 64 screen, known to the script as `world` and `ui`.
  pWorld* make_world() {
    run("world = zelko.world.pWorld(); ui = world:getUIRoot()");
    pWorld* w = pWorld::instance();
    w->setWindow(&screen_);
    return w;
  }
  // One world tick into the target, its pixels read.
  void tick(pWorld* w) {
    w->tick(target_.get(), 0);
    read();
  }

  zelko::test::lua_session lua_;
  screen64 screen_;
};

const char* k_counting_class = R"(
  S = class(zelko.world.pSprite)
  stops, loads = 0, 0
  function S:onStop() stops = stops + 1 end
  function S:onLoad() loads = loads + 1 end
  function steps(s, n)
    local seen = {}
    for i = 1, n do s:update(0); seen[#seen + 1] = s:getCurrentFrame() end
    return table.concat(seen, " ")
  end
)";

TEST_F(SpriteTest, PlayOncePlaysEachFrameForSpeedStepsThenStops) {
  run(k_counting_class);
  run("s = S.new(); s:setTexture('img:walk.kxi', 0)");
  loaded("img:walk.kxi");
  EXPECT_EQ(eval("s:getFrameCount()"), "4");
  run("s:play(1, false)");
  EXPECT_EQ(eval("steps(s, 8)"), "0 1 1 2 2 3 3 4");
  EXPECT_EQ(eval("stops"), "1");
  EXPECT_EQ(eval("s:isPause()"), "true");
  EXPECT_EQ(eval("s:getSpeed()"), "2");  // the pack's speed, taken at the first step
  EXPECT_EQ(eval("steps(s, 3)"), "4 4 4");
  EXPECT_EQ(eval("stops"), "1");
  run("s:play(1, false)");
  EXPECT_EQ(eval("s:getCurrentFrame()"), "0");
  EXPECT_EQ(eval("s:isPause()"), "false");
  EXPECT_EQ(eval("steps(s, 8)"), "0 1 1 2 2 3 3 4");
  EXPECT_EQ(eval("stops"), "2");
}

TEST_F(SpriteTest, ZeroAndNegativeLoopsPlayEndlessly) {
  run(k_counting_class);
  run("s = S.new(); s:setTexture('img:walk.kxi', 0)");
  loaded("img:walk.kxi");
  for (const char* loops : {"0", "-1"}) {
    run(std::string("s:play(") + loops + ", false); s:setSpeed(1)");
    EXPECT_EQ(eval("steps(s, 10)"), "1 2 3 0 1 2 3 0 1 2") << loops;
    EXPECT_EQ(eval("stops"), "0") << loops;
  }
}

TEST_F(SpriteTest, APlayThatRemovesItselfLeavesTheTree) {
  run(k_counting_class);
  run("root = zelko.world.pObject(); s = S.new(); root:addChild(s); s:setTexture('img:walk.kxi', 0)");
  loaded("img:walk.kxi");
  run("s:play(2, true); s:setSpeed(1)");
  run("for i = 1, 7 do root:update(0) end");
  EXPECT_EQ(eval("root:childrenCount()"), "1");
  EXPECT_EQ(eval("stops"), "0");
  run("root:update(0)");
  EXPECT_EQ(eval("root:childrenCount()"), "0");
  EXPECT_EQ(eval("stops"), "1");
  EXPECT_EQ(eval("s:getParent()"), "nil");
}

TEST_F(SpriteTest, SpeedZeroTakesThePacksSpeedAndAHugeSpeedNeverAdvances) {
  put("fast.kxi", pack_of({0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, 0));
  run(k_counting_class);
  run("s = S.new(); s:setTexture('img:fast.kxi', 0)");
  loaded("img:fast.kxi");
  EXPECT_EQ(eval("steps(s, 4)"), "1 2 0 1");  // pack speed 0: a frame a step
  run("s:setSpeed(3)");
  EXPECT_EQ(eval("steps(s, 4)"), "1 1 2 2");
  // setTexture takes the new pack's own speed; frame, step count and loops
  // carry over (one step of the last frame was counted already).
  run("s:setTexture('img:walk.kxi', 0)");
  loaded("img:walk.kxi");
  EXPECT_EQ(eval("s:getSpeed()"), "0");
  EXPECT_EQ(eval("s:getCurrentFrame()"), "2");
  EXPECT_EQ(eval("steps(s, 5)"), "3 3 0 0 1");
  EXPECT_EQ(eval("s:getSpeed()"), "2");
  // A negative speed reads as a huge unsigned one.
  pTexture* pack = pTexture::find("img:walk.kxi");
  pPtr<pSprite> direct(new pSprite);
  direct->setTexture("img:walk.kxi");
  ASSERT_EQ(direct->pack(), pack);
  direct->setSpeed(static_cast<unsigned int>(-1));
  for (int i = 0; i < 50; ++i) direct->onUpdate(0);
  EXPECT_EQ(direct->getCurrentFrame(), 0u);
}

// Counters at the edge of their range step on without overflowing: a frame
// set to the largest int ends the pass, and the most negative loop count
// plays endlessly.
TEST_F(SpriteTest, FrameAndLoopCountsAtTheEdgeOfTheirRangeStepOn) {
  run(k_counting_class);
  run("s = S.new(); s:setTexture('img:walk.kxi', 0)");
  loaded("img:walk.kxi");
  run("s:setSpeed(1); s:setFrame(2147483647)");
  EXPECT_EQ(eval("s:getCurrentFrame()"), "2147483647");
  EXPECT_EQ(eval("steps(s, 5)"), "0 1 2 3 0");
  run("s:play(-2147483648, false); s:setSpeed(1)");
  EXPECT_EQ(eval("steps(s, 10)"), "1 2 3 0 1 2 3 0 1 2");
  EXPECT_EQ(eval("stops"), "0");
  run("s:setFrame(2147483647)");
  EXPECT_EQ(eval("steps(s, 2)"), "0 1");
  EXPECT_EQ(eval("stops"), "0");
}

// Before the pack has loaded a sprite answers as an empty one.
TEST_F(SpriteTest, SizesAndHitTestsBeforeThePackLoadsAreEmpty) {
  put("big.kxi", pack_of({0xFFFF0000}));
  pPtr<pSprite> s(new pSprite);
  EXPECT_EQ(s->getWidth(), 0);
  EXPECT_FALSE(s->containsPoint(1, 1));
  EXPECT_EQ(s->getFrameCount(), 0u);
  EXPECT_TRUE(s->setTexture("img:big.kxi"));
  ASSERT_TRUE(s->pack());
  if (s->pack()->isPending()) {
    EXPECT_EQ(s->getWidth(), 0);
    EXPECT_EQ(s->getHeight(), 0);
    EXPECT_FALSE(s->containsPoint(1, 1));
    EXPECT_FALSE(s->onUpdate(0));
  }
  ASSERT_TRUE(test::settle(s->pack()));
  EXPECT_EQ(s->getWidth(), 8);
  EXPECT_EQ(s->getHeight(), 8);
  EXPECT_TRUE(s->containsPoint(1, 1));
  EXPECT_FALSE(s->containsPoint(9, 1));
  // A pack that does not exist: still true, and nothing happens.
  EXPECT_TRUE(s->setTexture("img:nothing.kxi"));
  EXPECT_EQ(s->pack(), nullptr);
  EXPECT_EQ(s->getWidth(), 0);
  EXPECT_FALSE(s->onUpdate(0));
  EXPECT_FALSE(s->setTexture(nullptr));
  EXPECT_TRUE(s->isPause());
}

// A mask with a hole: the frame rectangle alone does not hit there.
TEST_F(SpriteTest, HitTestsFollowTheMaskAndTheResourceKeyPoint) {
  pack_spec spec;
  // 9 x 9 mask (the last row and column never hit): row runs of (length, opaque).
  std::vector<std::vector<std::pair<int, bool>>> rows;
  for (int r = 0; r < 9; ++r) {
    if (r >= 3 && r < 5)
      rows.push_back({{3, true}, {2, false}, {4, true}});
    else
      rows.push_back({{9, true}});
  }
  spec.mask = zelko::test::build_mask(rows);
  spec.mask_width = 9;
  spec.mask_height = 9;
  put("holed.kxi", build_pack(spec));
  pPtr<pSprite> s(new pSprite);
  s->setTexture("img:holed.kxi");
  ASSERT_TRUE(test::settle(s->pack()));
  struct row {
    float x, y;
    bool hit;
  };
  // Row 3 runs: opaque up to column 3, a hole at columns 4 and 5, opaque on.
  for (const row& r : {row{1, 1, true}, row{6, 6, true}, row{4.5f, 3.5f, false}, row{5.5f, 4.5f, false},
                       row{2.5f, 3.5f, true}, row{6.5f, 3.5f, true}, row{-1, 1, false},
                       row{8.5f, 1, false}}) {
    EXPECT_EQ(s->containsPoint(r.x, r.y), r.hit) << r.x << "," << r.y;
  }
  s->setResourceKeyPoint(2, 0);  // the point moves two pixels right in the file
  EXPECT_FALSE(s->containsPoint(2.5f, 3.5f));
  EXPECT_TRUE(s->containsPoint(0.5f, 3.5f));
}

// A frame placed at (8, 0) in its image with key point (4, 0): its top-left
// lands 4 units right of the node; mirrored, it lands 12 to 4 units left.
TEST_F(SpriteTest, KeyPointsAndMirrorPlaceTheFrame) {
  pack_spec spec;
  spec.x = 8;
  spec.keyx = 4;
  put("placed.kxi", build_pack(spec));
  pWorld* w = make_world();
  run("a = zelko.world.pSprite(); a:setTexture('img:placed.kxi', 0); a:setPosition(20, 10); ui:addChild(a)");
  run("b = zelko.world.pSprite(); b:setTexture('img:placed.kxi', 0); b:setPosition(20, 40); ui:addChild(b)");
  loaded("img:placed.kxi");
  auto* b = static_cast<pSprite*>(w->getUIRoot()->children().back().get());
  b->setMirror(true);
  tick(w);
  EXPECT_TRUE(near(25, 11, 0xFF0000));
  EXPECT_TRUE(near(31, 17, 0xFF0000));
  EXPECT_TRUE(near(22, 14, 0x000000));
  EXPECT_TRUE(near(33, 14, 0x000000));
  EXPECT_TRUE(near(9, 41, 0xFF0000));   // mirrored: x 8..16
  EXPECT_TRUE(near(15, 47, 0xFF0000));
  EXPECT_TRUE(near(28, 44, 0x000000));
  // The resource key point moves the frame the other way.
  run("a:setResourceKeyPoint(4, 2)");
  tick(w);
  EXPECT_TRUE(near(21, 9, 0xFF0000));
  EXPECT_TRUE(near(30, 14, 0x000000));
}

TEST_F(SpriteTest, DrawAtIgnoresTheMirrorAndTheWorldMatrix) {
  put("plain.kxi", pack_of({0xFF00FF00}, 2));
  pPtr<pSprite> s(new pSprite);
  s->setTexture("img:plain.kxi");
  ASSERT_TRUE(test::settle(s->pack()));
  s->setMirror(true);
  s->setPosition(50, 50);
  begin_frame();
  pMatrix at;
  at.m[12] = 10;
  at.m[13] = 20;
  s->drawAt(queue.get(), 0xFFFFFFFF, matrix_multiply(at, queue->getProjection()));
  read();
  EXPECT_TRUE(near(11, 21, 0x00FF00));
  EXPECT_TRUE(near(17, 27, 0x00FF00));
  EXPECT_TRUE(near(5, 24, 0x000000));
}

TEST_F(SpriteTest, ASpriteWithoutParentOrPackIsNeverQueued) {
  pPtr<pSprite> s(new pSprite);
  s->setTexture("img:walk.kxi");
  pRenderContext rc;
  rc.queue = queue.get();
  queue->recycle();
  s->submitRenderItem(&rc);
  EXPECT_EQ(queue->itemCount(), 0);
  pPtr<pObject> root(new pObject);
  root->addChild(s.get());
  s->submitRenderItem(&rc);
  EXPECT_EQ(queue->itemCount(), 1);
  s->setTexture(nullptr);
  s->submitRenderItem(&rc);
  EXPECT_EQ(queue->itemCount(), 1);
  queue->recycle();
}

TEST_F(SpriteTest, TheCursorLoadsItsNumberedPack) {
  files->bundle.write("cursor/0007.kxi", pack_of({0xFFFF0000, 0xFF00FF00}, 1));
  run("c = zelko.world.pCursor(); c:set_mode(7)");
  EXPECT_EQ(eval("c:mode()"), "7");
  EXPECT_EQ(eval("c:getTexturePath()"), "ui:cursor/0007.kxi");
  EXPECT_EQ(eval("c:isEnableEvent()"), "false");
  EXPECT_EQ(eval("c:getZ(false)"), "2147483648");  // 2147483647 as a float
  EXPECT_EQ(eval("c:className()"), "pSprite");
  loaded("ui:cursor/0007.kxi");
  run("for i = 1, 5 do c:update(0) end");
  EXPECT_EQ(eval("c:getCurrentFrame()"), "1");  // endless: 1 0 1 0 1
  EXPECT_EQ(eval("c:isPause()"), "false");
  // The world keeps a cursor the scripts give it.
  make_world();
  run("world:cursor(c)");
  EXPECT_EQ(eval("world:cursor() == c"), "true");
  EXPECT_EQ(pWorld::instance()->cursor.get()->mode, 7u);
  run("world:cursor(nil)");
  EXPECT_EQ(pWorld::instance()->cursor, nullptr);
}

TEST_F(SpriteTest, TheOverlayCountsLiveSprites) {
  pWorld* w = make_world();
  (void)w;
  pPtr<pSprite> a(new pSprite), b(new pCursor);
  debug::toggleDebug(true);
  debug::resetRefreshClock(0);
  debug::updateOverlay(31, nullptr);
  EXPECT_NE(std::string(debug::overlayText()).find(" spt[2] "), std::string::npos) << debug::overlayText();
  debug::toggleDebug(false);
}

// "onLoad" runs at the first draw after the pack is back, in the middle of
// the queue's flush. Its handler removes a sibling queued after it, drops
// its own pack, ends the world's texture table and adds a node: the flush
// carries on over valid items.
TEST_F(SpriteTest, OnLoadHandlersThatChangeTheTreeLeaveQueuedItemsValid) {
  put("other.kxi", pack_of({0xFF0000FF}));
  pWorld* w = make_world();
  run(k_counting_class);
  run(R"(
    a = S.new(); a:setTexture('img:walk.kxi', 0); a:setPosition(4, 4); ui:addChild(a)
    b = zelko.world.pSprite(); b:setTexture('img:other.kxi', 0); b:setPosition(40, 4); ui:addChild(b)
    before = ui:childrenCount()
    function S:onLoad()
      loads = loads + 1
      ui:delChild(b)
      b = nil
      self:setTexture(nil, 0)
      zelko.world.pTexture.clear()
      ui:addChild(zelko.world.pObject())
      collectgarbage()
    end
  )");
  loaded("img:walk.kxi");
  loaded("img:other.kxi");
  tick(w);
  EXPECT_EQ(eval("loads"), "1");
  EXPECT_TRUE(near(44, 8, 0x0000FF));  // b was queued before the handler ran: still drawn
  EXPECT_TRUE(near(8, 8, 0x000000));    // a dropped its pack in the handler
  pObject::flushReleaseList();
  tick(w);
  EXPECT_TRUE(near(44, 8, 0x000000));
  EXPECT_EQ(eval("ui:childrenCount() == before"), "true");  // b went, a new node came
}

// The queue merges consecutive quads that share texture, effect and clip
// into one draw. A scene with runs of two textures, tints, alpha, scaled and
// turned sprites, an hsv tint (never merged) and a clipped subtree draws the
// same pixels, bit for bit, merged and one draw per sprite, in fewer draws.
TEST_F(SpriteTest, MergedDrawsGiveTheSamePixelsAsOneDrawEach) {
  put_png("a.png", 8, 8, [](int x, int y) {
    return static_cast<uint32_t>(0x80 + y * 16) << 24 | static_cast<uint32_t>(x * 32) << 16 | 0x40u << 8 | 0xC0u;
  });
  put_png("b.png", 4, 4, [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(y * 60) << 8 | 0xFF0000u >> (x * 2); });
  pWorld* w = make_world();
  run(R"(
    local W = zelko.world
    keep = {}
    local function add(parent, tex, x, y)
      local s = W.pSprite()
      s:setTexture(tex, 0)
      s:setPosition(x, y)
      parent:addChild(s)
      keep[#keep + 1] = s
      return s
    end
    for i = 0, 11 do add(ui, 'img:a.png', (i * 5) % 56, (i * 7) % 40):setColor(0xFFFFFFFF - i * 0x00111100) end
    for i = 0, 5 do add(ui, 'img:b.png', 3 + i * 9, 44):setScale(2, 1.5) end
    for i = 0, 5 do
      local s = add(ui, 'img:a.png', 10 + i * 8, 20 + i * 3)
      s:setAlpha(90 + i * 30)
      s:setRot(0, 0, 0.3 * i)
    end
    add(ui, 'img:a.png', 30, 30):setHSVMutiply(0.5, 1, 1)
    for i = 0, 3 do add(ui, 'img:a.png', 40 + i, 2 + i * 3) end
    clip = W.pObject()
    clip:setPosition(8, 8)
    clip:setSize(20, 16)
    clip:setClipDraw(true)
    ui:addChild(clip)
    for i = 0, 4 do add(clip, i % 2 == 0 and 'img:a.png' or 'img:b.png', -4 + i * 6, -3 + i * 4) end
    for i = 0, 2 do add(ui, 'img:b.png', 50, 10 + i * 9) end
  )");
  loaded("img:a.png");
  loaded("img:b.png");
  render::pGLHost* gl = host();
  tick(w);  // the loads' first draws
  const int before_merged = gl->batch_count();
  tick(w);
  const int merged_draws = gl->batch_count() - before_merged;
  const std::vector<uint32_t> merged = shot_;

  w->queue().setMerging(false);
  const int before_single = gl->batch_count();
  tick(w);
  const int single_draws = gl->batch_count() - before_single;
  size_t differing = 0;
  for (size_t i = 0; i < merged.size(); ++i) differing += merged[i] != shot_[i];
  EXPECT_EQ(differing, 0u);
  // Something of every part is on the screen: the scene is not empty.
  EXPECT_NE(at(2, 2), 0u);
  EXPECT_NE(at(23, 46), 0u);
  // 37 sprites one by one; merged, 11: runs of a, b, a, the hsv one, a,
  // then inside the clip five of alternating textures, then b.
  EXPECT_EQ(single_draws - merged_draws, 37 - 11) << merged_draws << " merged draws, " << single_draws;
}

// Lines of a log capture that contain every one of the texts.
size_t lines_with(const zelko::test::log_capture& log, std::initializer_list<std::string> texts) {
  size_t n = 0;
  for (const std::string& line : log.lines()) {
    bool all = true;
    for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
    n += all;
  }
  return n;
}

// A pack cut short (its frame table runs past the end) and a pack without
// frames are drawn every frame: each is read once, its failure logged once
// with its name, until a new owner asks for it.
TEST_F(SpriteTest, ABrokenOrEmptyPackIsReadOnceNotOnEveryDraw) {
  put("broken.kxi", pack_of({0xFFFF0000, 0xFF00FF00}).substr(0, 80));
  put("empty.kxi", pack_of({}));
  zelko::test::log_capture log;
  pWorld* w = make_world();
  run(R"(
    broken = zelko.world.pSprite(); broken:setTexture("ui:broken.kxi", 0); ui:addChild(broken)
    empty = zelko.world.pSprite(); empty:setTexture("ui:empty.kxi", 0); ui:addChild(empty)
  )");
  pTexture* broken = pTexture::find("ui:broken.kxi");
  pTexture* empty = pTexture::find("ui:empty.kxi");
  ASSERT_TRUE(broken && empty);
  for (int frame = 0; frame < 30; ++frame) {
    tick(w);
    ASSERT_TRUE(test::settle(broken));
    ASSERT_TRUE(test::settle(empty));
  }
  EXPECT_EQ(lines_with(log, {"loaded ui:broken.kxi failed"}), 1u);
  EXPECT_EQ(lines_with(log, {"FTEX|", "load_kxi_v18 fail, ui:broken.kxi: a table of 2 frames"}), 1u);
  EXPECT_EQ(lines_with(log, {"FTEX|"}), 1u);
  EXPECT_EQ(lines_with(log, {"loaded ui:empty.kxi success"}), 1u);
  EXPECT_EQ(lines_with(log, {"ASYN|"}), 0u);  // no retries either

  // A new owner asks for the broken pack: it is read once more.
  run(R"(again = zelko.world.pSprite(); again:setTexture("ui:broken.kxi", 0); ui:addChild(again))");
  for (int frame = 0; frame < 5; ++frame) {
    tick(w);
    ASSERT_TRUE(test::settle(broken));
  }
  EXPECT_EQ(lines_with(log, {"loaded ui:broken.kxi failed"}), 2u);
}

// Packs whose frames the device refuses (65535 x 65535 and 0 x 0 frames
// holding a small image) load once: "onLoad" is called once, each refused
// frame is logged once, and the file is not read again on later draws.
TEST_F(SpriteTest, APackTheDeviceRefusesLoadsOnce) {
  auto refused_pack = [](uint16_t side) {
    zelko::test::kxi_pack p;
    p.version = 18;
    p.encoding = 2;
    std::vector<uint8_t> px(4 * 4 * 4, 0xFF);
    for (int i = 0; i < 2; ++i) {
      zelko::test::kxi_frame f;
      f.w = f.h = side;
      f.data = zelko::test::write_png(px, 4, 4, 4);
      p.frames.push_back(f);
    }
    return zelko::test::build_kxi(p);
  };
  put("huge.kxi", refused_pack(65535));
  put("zero.kxi", refused_pack(0));
  zelko::test::log_capture log;
  pWorld* w = make_world();
  run(k_counting_class);
  run(R"(
    huge = S.new(); huge:setTexture("ui:huge.kxi", 0); ui:addChild(huge)
    zero = S.new(); zero:setTexture("ui:zero.kxi", 0); ui:addChild(zero)
  )");
  pTexture* huge = pTexture::find("ui:huge.kxi");
  pTexture* zero = pTexture::find("ui:zero.kxi");
  ASSERT_TRUE(huge && zero);
  for (int frame = 0; frame < 30; ++frame) {
    tick(w);
    ASSERT_TRUE(test::settle(huge));
    ASSERT_TRUE(test::settle(zero));
  }
  EXPECT_EQ(eval("loads"), "2");
  for (const char* name : {"ui:huge.kxi", "ui:zero.kxi"}) {
    EXPECT_EQ(lines_with(log, {std::string("loaded ") + name}), 1u) << name;
    EXPECT_EQ(lines_with(log, {std::string("upload texture ") + name + " failed"}), 2u) << name;
  }
}

}  // namespace
}  // namespace zelko::world
