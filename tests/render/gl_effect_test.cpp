#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "gl_fixture.h"
#include "render/opengl/gl_effect.h"
#include "support/log_capture.h"

namespace zelko::render::test {
namespace {

using GlEffectTest = GlTest;

TEST_F(GlEffectTest, ProgramIsMadeOnFirstUseWithItsUniformsAndAttributes) {
  const char* pixel = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_uv;
uniform vec4 tint[2];
uniform sampler2D sampler0;
void main() { gl_FragColor = v_color * tint[0] * tint[1] * texture2D(sampler0, v_uv); }
)";
  auto e = effect(pixel);
  auto* gl = static_cast<glEffect*>(e.get());
  EXPECT_EQ(gl->program(), 0u);
  // Nothing to set before the program exists.
  e->setParam(hash_string("tint"), k_identity, 16);

  zelko::test::log_capture logs;
  auto t = target(2, 2);
  t->use_effect(e.get());
  ASSERT_NE(gl->program(), 0u);
  EXPECT_TRUE(logs.contains("glEffect create"));
  EXPECT_TRUE(logs.contains("glEffect create ok"));
  EXPECT_TRUE(logs.contains("effect check atrrib: 1. qh_gl_Vertex"));
  EXPECT_TRUE(logs.contains("effect check atrrib: 0. qh_gl_Color0"));
  EXPECT_TRUE(logs.contains("effect check atrrib: 2. qh_gl_Tex0"));
  EXPECT_TRUE(logs.contains("effect check atrrib: -1. qh_gl_Normal"));
  EXPECT_EQ(gl->attribute_location(0, 0), 1);
  EXPECT_EQ(gl->attribute_location(10, 0), 0);
  EXPECT_EQ(gl->attribute_location(5, 0), 2);
  EXPECT_EQ(gl->attribute_location(0, 1), -1);

  // The array uniform is stored under its name without "[0]".
  const glEffect::uniform* tint = gl->find_uniform(hash_string("tint"));
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->type, static_cast<uint32_t>(GL_FLOAT_VEC4));
  EXPECT_EQ(gl->find_uniform(hash_string("tint[0]")), nullptr);
  ASSERT_NE(gl->find_uniform(hash_string("ModelViewProj")), nullptr);
  EXPECT_EQ(gl->find_uniform(hash_string("sampler0"))->type, static_cast<uint32_t>(GL_SAMPLER_2D));

  // A second use compiles nothing.
  logs.clear();
  t->use_effect(e.get());
  EXPECT_FALSE(logs.contains("glEffect create"));
}

TEST_F(GlEffectTest, SamplerBindsTheTextureOnTheGivenUnit) {
  auto e = effect(k_texture_shader);
  auto t = target(2, 2);
  use(t.get(), e.get());
  pPtr<pRenderTexture> tex(host()->new_texture(2, 2, pf_rgba8));
  e->setParam(hash_string("sampler0"), tex.get(), 1);
  GLint unit = -1, bound = -1, active = 0;
  auto* gl = static_cast<glEffect*>(e.get());
  glGetUniformiv(gl->program(), gl->find_uniform(hash_string("sampler0"))->location, &unit);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(unit, 1);
  EXPECT_EQ(active, GL_TEXTURE1);
  EXPECT_EQ(static_cast<GLuint>(bound), tex->gl_name());
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(GlEffectTest, MatrixRowsReachGlTransposed) {
  auto e = effect();
  auto t = target(2, 2);
  t->use_effect(e.get());
  float rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = static_cast<float>(i + 1);
  e->setParam(hash_string("ModelViewProj"), rows, 64);
  auto* gl = static_cast<glEffect*>(e.get());
  float got[16] = {};
  glGetUniformfv(gl->program(), gl->find_uniform(hash_string("ModelViewProj"))->location, got);
  // GL holds the matrix as given: its column-major storage is the rows
  // transposed (1, 5, 9, 13, 2, ...).
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c * 4 + r], rows[r * 4 + c]) << r << "," << c;

  // As the shader uses it (row vector times matrix): a translation in the
  // last row moves a quad.
  float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  auto m = quad(-1, -1, 0, 1, 0xFFFFFFFF);  // left half
  t->clear(0xFF000000);
  e->setParam(hash_string("ModelViewProj"), shift, 64);
  t->render_mesh(m.get());
  auto px = pixels(t.get());
  EXPECT_EQ(px[0], rgba(0, 0, 0));
  EXPECT_EQ(px[1], rgba(255, 255, 255));
}

TEST_F(GlEffectTest, ParametersGoToTheirOwnProgram) {
  // b is in use; setting a's colour must not touch b.
  const char* tinted = R"(
precision mediump float;
varying vec4 v_color;
uniform vec4 color;
void main() { gl_FragColor = color; }
)";
  auto a = effect(tinted);
  auto b = effect(tinted);
  auto t = target(2, 2);
  use(t.get(), a.get());
  use(t.get(), b.get());
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  b->setParam(hash_string("color"), blue, 16);
  a->setParam(hash_string("color"), red, 16);
  t->use_effect(b.get());
  auto m = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  t->render_mesh(m.get());
  for (uint32_t p : pixels(t.get())) EXPECT_EQ(p, rgba(0, 0, 255));
}

TEST_F(GlEffectTest, FailedCompileLogsOnceAndDrawsNothing) {
  auto e = effect("precision mediump float; void main() { gl_FragColor = nope; }");
  auto* gl = static_cast<glEffect*>(e.get());
  auto t = target(2, 2);
  auto m = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  zelko::test::log_capture logs;
  t->clear(0xFF000000);
  for (int i = 0; i < 3; ++i) {
    t->use_effect(e.get());
    t->render_mesh(m.get());
  }
  EXPECT_TRUE(gl->failed());
  EXPECT_EQ(gl->program(), 0u);
  EXPECT_EQ(logs.messages("gl").size() > 0, true);
  int errors = 0;
  for (const auto& line : logs.messages("gl"))
    if (line.rfind("shader error:", 0) == 0) ++errors;
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(logs.contains("OPENGL|"));
  for (uint32_t p : pixels(t.get())) EXPECT_EQ(p, rgba(0, 0, 0));

  // The same text set again (a node given the same shader files every
  // refresh) is not compiled and logged again.
  e->set_vertex_source(k_vertex_shader);
  e->set_pixel_source("precision mediump float; void main() { gl_FragColor = nope; }");
  for (int i = 0; i < 3; ++i) t->use_effect(e.get());
  EXPECT_TRUE(gl->failed());
  errors = 0;
  for (const auto& line : logs.messages("gl"))
    if (line.rfind("shader error:", 0) == 0) ++errors;
  EXPECT_EQ(errors, 1);

  // New sources are tried again.
  e->set_pixel_source(k_colour_shader);
  use(t.get(), e.get());
  EXPECT_FALSE(gl->failed());
  t->render_mesh(m.get());
  for (uint32_t p : pixels(t.get())) EXPECT_EQ(p, rgba(255, 255, 255));
}

TEST_F(GlEffectTest, LastReleaseDropsTheProgramAndANewContextMakesItAgain) {
  glEffect* gl = nullptr;
  {
    auto e = effect();
    gl = static_cast<glEffect*>(e.get());
    auto t = target(2, 2);
    t->use_effect(e.get());
    unsigned program = gl->program();
    ASSERT_NE(program, 0u);
    e.release();
    EXPECT_EQ(gl->program(), 0u);
    EXPECT_EQ(glIsProgram(program), GL_FALSE);
  }
  EXPECT_EQ(host()->effect_count(), 1u);
  host()->release_device();
  ASSERT_TRUE(host()->init());
  EXPECT_NE(gl->program(), 0u);
  // The host ends the effect nobody holds.
}

// A game that gives nodes effects and takes them away all the time: the
// effects nobody holds are handed out again, emptied, instead of a new one
// each time, so the host keeps as many as were ever held at once. Each one
// handed out again starts without sources or program and draws what it is
// given; one still held is never handed out.
TEST_F(GlEffectTest, EffectsMadeAndDroppedOverAndOverDoNotPileUp) {
  const char* red = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
  const char* green = "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  auto t = target(2, 2);
  auto m = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  auto held = effect(red);
  use(t.get(), held.get());
  const size_t before = host()->effect_count();
  for (int i = 0; i < 1000; ++i) {
    pPtr<pRenderEffect> e(host()->new_effect());
    ASSERT_NE(e.get(), held.get());
    auto* gl = static_cast<glEffect*>(e.get());
    EXPECT_EQ(gl->program(), 0u);
    t->use_effect(e.get());
    EXPECT_EQ(gl->program(), 0u) << "no sources yet: nothing to compile";
    e->set_vertex_source(k_vertex_shader);
    e->set_pixel_source(i % 2 ? red : green);
    if (i % 100 == 0 || i == 999) {
      t->clear(0xFF000000);
      use(t.get(), e.get());
      t->render_mesh(m.get());
      for (uint32_t p : pixels(t.get())) ASSERT_EQ(p, i % 2 ? rgba(255, 0, 0) : rgba(0, 255, 0)) << i;
    }
  }
  EXPECT_LE(host()->effect_count(), before + 1);

  // One dropped before a new context was compiled again by it; handed out
  // afterwards it is empty all the same.
  {
    auto e = effect(green);
    use(t.get(), e.get());
  }
  host()->release_device();
  ASSERT_TRUE(host()->init());
  pPtr<pRenderEffect> again(host()->new_effect());
  EXPECT_EQ(static_cast<glEffect*>(again.get())->program(), 0u);
  again->set_vertex_source(k_vertex_shader);
  again->set_pixel_source(red);
  auto filled = quad(-1, -1, 1, 1, 0xFFFFFFFF);  // the new context left m's buffers empty
  t->clear(0xFF000000);
  use(t.get(), again.get());
  t->render_mesh(filled.get());
  for (uint32_t p : pixels(t.get())) EXPECT_EQ(p, rgba(255, 0, 0));
  EXPECT_LE(host()->effect_count(), before + 1);
}

}  // namespace
}  // namespace zelko::render::test
