// A headless GL ES 2 host on Mesa's software rasteriser, and small helpers
// that build meshes, effects and read pixels back through the render server.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/digest.h"
#include "foundation/ref.h"
#include "platform/gl_context.h"
#include "render/opengl/gl_host.h"
#include "render/render_server.h"

namespace zelko::render::test {

// Position (3 floats), colour (ARGB), texture coordinate (2 floats).
struct quad_vertex {
  float x, y, z;
  uint32_t argb;
  float u, v;
};
static_assert(sizeof(quad_vertex) == 24);

inline const vertex_element k_quad_declaration[] = {{2, 0, 0}, {4, 10, 0}, {1, 5, 0}};

// Clip-space positions; the vertex colour arrives as bytes B, G, R, A.
inline const char k_vertex_shader[] = R"(
attribute vec3 qh_gl_Vertex;
attribute vec4 qh_gl_Color0;
attribute vec2 qh_gl_Tex0;
uniform mat4 ModelViewProj;
varying vec4 v_color;
varying vec2 v_uv;
void main() {
  gl_Position = vec4(qh_gl_Vertex, 1.0) * ModelViewProj;
  v_color = qh_gl_Color0.bgra;
  v_uv = qh_gl_Tex0;
}
)";

inline const char k_colour_shader[] = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_uv;
void main() { gl_FragColor = v_color; }
)";

inline const char k_texture_shader[] = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_uv;
uniform sampler2D sampler0;
void main() { gl_FragColor = texture2D(sampler0, v_uv) * v_color; }
)";

inline const float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// RGBA bytes packed as 0xAABBGGRR (the byte order read back).
inline uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    platform::select_gl_backend(platform::gl_backend::headless);
    host_ = std::make_unique<pGLHost>();
    ASSERT_TRUE(host_->init());
  }
  void TearDown() override { host_.reset(); }

  pGLHost* host() { return host_.get(); }

  pPtr<render_target> target(int w, int h) { return pPtr<render_target>(host_->new_target(w, h)); }

  pPtr<pRenderEffect> effect(const char* pixel = k_colour_shader,
                             const char* vertex = k_vertex_shader) {
    pPtr<pRenderEffect> e(host_->new_effect());
    e->set_vertex_source(vertex);
    e->set_pixel_source(pixel);
    return e;
  }

  // Selects effect on t with the identity matrix.
  void use(render_target* t, pRenderEffect* e) {
    t->use_effect(e);
    e->setParam(hash_string("ModelViewProj"), k_identity, 64);
  }

  // A quad from (x0, y0) to (x1, y1) in clip space, UVs 0..1, one colour per
  // corner (bottom-left, bottom-right, top-left, top-right).
  pPtr<pRenderMesh> quad(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1,
                         uint32_t c2, uint32_t c3) {
    pPtr<pRenderMesh> m(host_->new_mesh());
    m->set_declaration(k_quad_declaration, 3);
    m->set_vertex_count(4);
    m->set_index_count(6, false);
    fill_quad(m.get(), x0, y0, x1, y1, c0, c1, c2, c3);
    return m;
  }
  pPtr<pRenderMesh> quad(float x0, float y0, float x1, float y1, uint32_t argb) {
    return quad(x0, y0, x1, y1, argb, argb, argb, argb);
  }
  void fill_quad(pRenderMesh* m, float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1,
                 uint32_t c2, uint32_t c3) {
    auto* v = static_cast<quad_vertex*>(m->lock_vertex());
    ASSERT_NE(v, nullptr);
    v[0] = {x0, y0, 0, c0, 0, 0};
    v[1] = {x1, y0, 0, c1, 1, 0};
    v[2] = {x0, y1, 0, c2, 0, 1};
    v[3] = {x1, y1, 0, c3, 1, 1};
    m->unlock_vertex(0);
    auto* i = static_cast<uint16_t*>(m->lock_indice());
    ASSERT_NE(i, nullptr);
    const uint16_t order[] = {0, 1, 2, 2, 3, 1};
    std::memcpy(i, order, sizeof order);
    m->unlock_indice();
    m->set_primitive_count(2);
  }

  // The target's pixels as 0xAABBGGRR, bottom row first.
  std::vector<uint32_t> pixels(render_target* t) {
    pPtr<pRenderTexture> tex = t->as_texture();
    if (!tex) return {};
    return pixels(tex.get());
  }
  std::vector<uint32_t> pixels(pRenderTexture* tex) {
    pPtr<pTextureData> data = tex->read_back();
    if (!data) return {};
    lock_record rec;
    EXPECT_TRUE(data->lock(&rec));
    size_t n = static_cast<size_t>(data->width() * data->height());
    std::vector<uint32_t> out(n);
    std::memcpy(out.data(), rec.bits, n * 4);
    data->unlock();
    return out;
  }

  // Texture data of the given format filled from bytes.
  pPtr<pTextureData> data_of(int w, int h, int format, const void* bytes, size_t size) {
    pPtr<pTextureData> d(host_->new_texture_data(w, h, format));
    lock_record rec;
    EXPECT_TRUE(d->lock(&rec));
    std::memcpy(rec.bits, bytes, size);
    d->unlock();
    return d;
  }

  std::unique_ptr<pGLHost> host_;
};

}  // namespace zelko::render::test
