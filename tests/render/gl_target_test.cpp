#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "render/opengl/gl_target.h"
#include "support/log_capture.h"

#include <GLES2/gl2.h>

namespace zelko::render::test {
namespace {

using GlTargetTest = GlTest;

TEST_F(GlTargetTest, ClearColoursReadBackExactly) {
  auto t = target(4, 2);
  const struct {
    uint32_t argb;
    uint32_t rgba;
  } cases[] = {
      {0xFF000000, rgba(0, 0, 0)},        {0xFFFF0000, rgba(255, 0, 0)},
      {0xFF00FF00, rgba(0, 255, 0)},      {0xFF0000FF, rgba(0, 0, 255)},
      {0x80102030, rgba(0x10, 0x20, 0x30, 0x80)}, {0x00FFFFFF, rgba(255, 255, 255, 0)},
  };
  for (const auto& c : cases) {
    t->clear(c.argb);
    auto px = pixels(t.get());
    ASSERT_EQ(px.size(), 8u);
    for (uint32_t p : px) EXPECT_EQ(p, c.rgba) << std::hex << c.argb;
  }
}

TEST_F(GlTargetTest, ClearColourFollowsTheOneGlobalColourAcrossTargets) {
  // A red, B blue, then A red again: A must be red, not the blue GL holds.
  auto a = target(2, 2);
  auto b = target(2, 2);
  a->clear(0xFFFF0000);
  b->clear(0xFF0000FF);
  a->clear(0xFFFF0000);
  for (uint32_t p : pixels(a.get())) EXPECT_EQ(p, rgba(255, 0, 0));
  for (uint32_t p : pixels(b.get())) EXPECT_EQ(p, rgba(0, 0, 255));
}

TEST_F(GlTargetTest, FirstUseAnswersTrueOnceForOffscreenTargets) {
  auto t = target(2, 2);
  EXPECT_TRUE(t->first_use());
  EXPECT_FALSE(t->first_use());
  EXPECT_FALSE(t->first_use());
  EXPECT_STREQ(t->className(), "gl_target");
  EXPECT_TRUE(t->is_valid());
}

TEST_F(GlTargetTest, BlendTables) {
  const struct {
    int index, factor;
  } factors[] = {{0, GL_ZERO}, {1, GL_ONE}, {2, GL_SRC_COLOR}, {3, GL_ONE_MINUS_SRC_COLOR},
                 {4, GL_SRC_ALPHA}, {5, GL_ONE_MINUS_SRC_ALPHA}, {6, GL_DST_COLOR},
                 {7, GL_ONE_MINUS_DST_COLOR}, {8, GL_DST_ALPHA}, {9, GL_ONE_MINUS_DST_ALPHA},
                 {10, GL_ONE}, {12, GL_ONE}, {-1, GL_ONE}};
  for (const auto& f : factors) EXPECT_EQ(blendFactorOf(f.index), f.factor) << f.index;
  const struct {
    int index, equation;
  } equations[] = {{0, GL_FUNC_ADD}, {1, GL_FUNC_ADD}, {2, GL_FUNC_SUBTRACT},
                   {3, GL_FUNC_REVERSE_SUBTRACT}, {4, GL_FUNC_ADD}, {9, GL_FUNC_ADD}};
  for (const auto& e : equations) EXPECT_EQ(blendEquationOf(e.index), e.equation) << e.index;
}

TEST_F(GlTargetTest, BlendModesOverAKnownBackground) {
  auto t = target(2, 2);
  auto e = effect();
  // Half-transparent red over a grey (0x40) background; the mesh's factor
  // pair is what the draw uses, set_blend gives the equation.
  auto m = quad(-1, -1, 1, 1, 0x80FF0000);
  struct blend_case {
    const char* name;
    int equation;
    int src, dst;  // raw GL factors on the mesh
    uint32_t expected;
    int tolerance;
  } cases[] = {
      {"alpha", 1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, rgba(0xA0, 0x20, 0x20, 0x60), 2},
      {"additive", 1, GL_ONE, GL_ONE, rgba(0xFF, 0x40, 0x40, 0xC0), 1},
      {"reverse subtract", 3, GL_ONE, GL_ONE, rgba(0x00, 0x40, 0x40, 0x00), 1},
      {"off", 0, GL_ONE, GL_ONE, rgba(0xFF, 0x00, 0x00, 0x80), 1},
  };
  for (const auto& c : cases) {
    t->clear(0x40404040);
    use(t.get(), e.get());
    t->set_blend(nullptr, c.equation, 1, 1);
    m->set_blend(c.src, c.dst);
    t->render_mesh(m.get());
    uint32_t p = pixels(t.get())[0];
    for (int shift = 0; shift < 32; shift += 8) {
      int got = (p >> shift) & 0xFF, want = (c.expected >> shift) & 0xFF;
      EXPECT_NEAR(got, want, c.tolerance) << c.name << " channel " << shift / 8;
    }
  }
  t->set_blend(nullptr, 1, 4, 5);
}

TEST_F(GlTargetTest, OffscreenTargetIsUsableAsATexture) {
  // Left half red, right half blue into a 4x2 target, then drawn as a
  // texture over the whole of a second target.
  auto src = target(4, 2);
  auto colour = effect();
  src->clear(0xFF0000FF);
  use(src.get(), colour.get());
  auto left = quad(-1, -1, 0, 1, 0xFFFF0000);
  src->render_mesh(left.get());

  pPtr<pRenderTexture> tex = src->as_texture();
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 4);
  EXPECT_EQ(tex->format(), pf_rgba8);
  EXPECT_EQ(src->as_texture().get(), tex.get());  // the same colour texture

  auto dst = target(4, 2);
  auto textured = effect(k_texture_shader);
  dst->clear(0xFF000000);
  use(dst.get(), textured.get());
  textured->setParam(hash_string("sampler0"), tex.get(), 0);
  auto full = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  dst->render_mesh(full.get());
  auto px = pixels(dst.get());
  ASSERT_EQ(px.size(), 8u);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(px[y * 4 + 0], rgba(255, 0, 0));
    EXPECT_EQ(px[y * 4 + 3], rgba(0, 0, 255));
  }
}

TEST_F(GlTargetTest, RenderMeshCountsDrawsAndPrimitives) {
  auto t = target(2, 2);
  auto e = effect();
  auto m = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  ASSERT_TRUE(host()->begin_frame());
  use(t.get(), e.get());
  t->render_mesh(m.get());
  EXPECT_EQ(host()->batch_count(), 1);
  EXPECT_EQ(host()->primitive_count(), 2);
  // Without a usable effect nothing is drawn or counted.
  t->use_effect(nullptr);
  t->render_mesh(m.get());
  EXPECT_EQ(host()->batch_count(), 1);
}

TEST_F(GlTargetTest, MakingATargetKeepsTheBoundFramebufferTrue) {
  // a is current; making b and reading a texture back bind other
  // framebuffers for a moment. Clearing a again (no rebind: it is current)
  // must still land in a.
  auto a = target(2, 2);
  a->clear(0xFF00FF00);
  auto b = target(2, 2);
  pPtr<pRenderTexture> tex(host()->new_texture(2, 2, pf_rgba8));
  (void)tex->read_back();
  a->clear(0xFFFF0000);
  for (uint32_t p : pixels(a.get())) EXPECT_EQ(p, rgba(255, 0, 0));
  for (uint32_t p : pixels(b.get())) EXPECT_EQ(p, rgba(0, 0, 0, 0));
}

class GlWindowTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    window_ = platform::create_native_window(platform::gl_backend::headless, "test", 8, 4);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    GlTest::TearDown();
    window_.reset();
  }
  std::unique_ptr<platform::native_window> window_;
};

TEST_F(GlWindowTest, FlipperTargetsTheWindow) {
  zelko::test::log_capture logs;
  pPtr<render_window_fliper> f(host()->new_fliper(window_.get()));
  EXPECT_TRUE(logs.contains("create flipper[1]: fbo[0],crb[0]"));
  EXPECT_TRUE(logs.contains("gl_fliper::_create w=8 h=4"));
  EXPECT_EQ(f->width(), 8.0f);
  EXPECT_EQ(f->height(), 4.0f);
  EXPECT_STREQ(f->className(), "gl_fliper");
  render_target* w = f->get_target();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width(), 8);
  EXPECT_FALSE(w->first_use());
  EXPECT_FALSE(w->first_use());

  w->clear(0xFF102030);
  f->present();
  // Every call copies the window into a new texture.
  pPtr<pRenderTexture> a = w->as_texture();
  pPtr<pRenderTexture> b = w->as_texture();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_FALSE(a->is_content_lost());
  auto px = pixels(a.get());
  ASSERT_EQ(px.size(), 32u);
  for (uint32_t p : px) EXPECT_EQ(p, rgba(0x10, 0x20, 0x30));

  // An offscreen target and the window alternate correctly.
  auto off = target(2, 2);
  off->clear(0xFFFFFFFF);
  w->clear(0xFF000000);
  for (uint32_t p : pixels(w)) EXPECT_EQ(p, rgba(0, 0, 0));
  for (uint32_t p : pixels(off.get())) EXPECT_EQ(p, rgba(255, 255, 255));
}

TEST_F(GlWindowTest, ResizeGivesANewTargetAndDetachesTheOldOne) {
  pPtr<render_window_fliper> f(host()->new_fliper(window_.get()));
  pPtr<render_target> old(f->get_target());  // a holder beside the flipper
  old->clear(0xFF000000);
  render_target* now = f->resize(6, 2);
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, old.get());
  EXPECT_EQ(f->get_target(), now);
  EXPECT_EQ(now->width(), 6);
  EXPECT_EQ(f->width(), 6.0f);
  // The old target survives for its holder and draws nothing.
  EXPECT_EQ(host()->current_target(), nullptr);
  old->clear(0xFFFF0000);
  EXPECT_EQ(host()->current_target(), nullptr);
  EXPECT_FALSE(old->as_texture());
  // Ending the flipper leaves the holder's window target valid, detached.
  f.release();
  EXPECT_EQ(old->width(), 8);
}

}  // namespace
}  // namespace zelko::render::test
