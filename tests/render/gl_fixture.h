// A headless GL ES 2 host on Mesa's software rasteriser, and small helpers
// that build meshes, effects and read pixels back through the render server.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/digest.h"
#include "foundation/ref.h"
#include "support/gl_quad.h"

namespace zelko::render::test {

// RGBA bytes packed as 0xAABBGGRR (the byte order read back).
inline uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = open_headless_host();
    ASSERT_TRUE(host_);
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
    write_quad_vertices(v, x0, y0, x1, y1, c0, c1, c2, c3);
    m->unlock_vertex(0);
    auto* i = static_cast<uint16_t*>(m->lock_indice());
    ASSERT_NE(i, nullptr);
    std::memcpy(i, k_quad_indices, sizeof k_quad_indices);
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
