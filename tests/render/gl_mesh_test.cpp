#include <gtest/gtest.h>

#include <vector>

#include "gl_fixture.h"
#include "render/opengl/gl_mesh.h"

#include <GLES2/gl2.h>

namespace zelko::render::test {
namespace {

using GlMeshTest = GlTest;

TEST_F(GlMeshTest, StandardQuadLayout) {
  pPtr<pRenderMesh> m(host()->new_mesh());
  EXPECT_EQ(m->blend_src(), 770);
  EXPECT_EQ(m->blend_dst(), 771);
  m->set_declaration(k_quad_declaration, 3);
  m->set_vertex_count(4);
  m->set_index_count(6, false);
  m->set_primitive_count(2);
  m->set_user_value(3);
  auto* gl = static_cast<glElementMesh*>(m.get());
  EXPECT_EQ(gl->stride(), 24u);
  EXPECT_EQ(m->vertex_count(), 4u);
  EXPECT_EQ(m->byte_size(), 108u);
  EXPECT_EQ(gl->user_value(), 3);
  EXPECT_TRUE(m->is_content_lost());
  m->set_index_count(6, true);
  EXPECT_EQ(m->byte_size(), 120u);
}

TEST_F(GlMeshTest, ElementSizesAndAttributeNames) {
  const int sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8};
  const int components[] = {1, 2, 3, 4, 4, 4, 2, 4, 4, 2, 4};
  for (int t = 0; t <= 10; ++t) {
    EXPECT_EQ(vertexElementSize(t), sizes[t]) << t;
    EXPECT_EQ(vertexElementComponents(t), components[t]) << t;
  }
  EXPECT_EQ(vertexElementSize(11), 0);
  EXPECT_EQ(vertexElementComponents(-1), 0);
  EXPECT_STREQ(vertexAttributeName(0, 0), "qh_gl_Vertex");
  EXPECT_STREQ(vertexAttributeName(5, 3), "qh_gl_Tex3");
  EXPECT_STREQ(vertexAttributeName(10, 1), "qh_gl_Color1");
  EXPECT_STREQ(vertexAttributeName(7, 0), "qh_gl_Binnormal");
  EXPECT_EQ(vertexAttributeName(0, 1), nullptr);
  EXPECT_EQ(vertexAttributeName(14, 0), nullptr);
}

TEST_F(GlMeshTest, PerVertexColoursRender) {
  // Four corners of different colours on a 2x2 target: each pixel sits in
  // one corner's quarter and is dominated by that corner.
  auto t = target(4, 4);
  auto e = effect();
  auto m = quad(-1, -1, 1, 1, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF);
  t->clear(0xFF000000);
  use(t.get(), e.get());
  t->render_mesh(m.get());
  auto px = pixels(t.get());
  ASSERT_EQ(px.size(), 16u);
  auto dominant = [](uint32_t p) {
    int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
    if (r > 150 && g > 150 && b > 150) return 'w';
    if (r > g && r > b) return 'r';
    if (g > r && g > b) return 'g';
    return 'b';
  };
  EXPECT_EQ(dominant(px[0]), 'r');       // bottom left
  EXPECT_EQ(dominant(px[3]), 'g');       // bottom right
  EXPECT_EQ(dominant(px[3 * 4]), 'b');   // top left
  EXPECT_EQ(dominant(px[15]), 'w');      // top right
}

TEST_F(GlMeshTest, AttributeTypeFollowsTheElementType) {
  // Colour given as four floats: read as floats, not as bytes.
  struct float_vertex {
    float x, y, z;
    float r, g, b, a;
  };
  const vertex_element decl[] = {{2, 0, 0}, {3, 10, 0}};
  pPtr<pRenderMesh> m(host()->new_mesh());
  m->set_declaration(decl, 2);
  m->set_vertex_count(4);
  m->set_index_count(6, false);
  // The shader swizzles .bgra: store (b, g, r, a) = blue 1.
  auto* v = static_cast<float_vertex*>(m->lock_vertex());
  ASSERT_NE(v, nullptr);
  v[0] = {-1, -1, 0, 1, 0, 0, 1};
  v[1] = {1, -1, 0, 1, 0, 0, 1};
  v[2] = {-1, 1, 0, 1, 0, 0, 1};
  v[3] = {1, 1, 0, 1, 0, 0, 1};
  m->unlock_vertex(0);
  auto* i = static_cast<uint16_t*>(m->lock_indice());
  const uint16_t order[] = {0, 1, 2, 2, 3, 1};
  std::memcpy(i, order, sizeof order);
  m->unlock_indice();
  m->set_primitive_count(2);
  auto t = target(2, 2);
  auto e = effect();
  t->clear(0xFF000000);
  use(t.get(), e.get());
  t->render_mesh(m.get());
  for (uint32_t p : pixels(t.get())) EXPECT_EQ(p, rgba(0, 0, 255));
}

TEST_F(GlMeshTest, UnlockZeroFillsPastTheUsedVertices) {
  auto t = target(4, 4);
  auto e = effect();
  auto m = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  // Write all four, declare three used: vertex 3 (top right) becomes the
  // origin with colour 0, so the top-right quarter is no longer covered by
  // white.
  auto* v = static_cast<quad_vertex*>(m->lock_vertex());
  v[0] = {-1, -1, 0, 0xFFFFFFFF, 0, 0};
  v[1] = {1, -1, 0, 0xFFFFFFFF, 1, 0};
  v[2] = {-1, 1, 0, 0xFFFFFFFF, 0, 1};
  v[3] = {1, 1, 0, 0xFFFFFFFF, 1, 1};
  m->unlock_vertex(3);
  t->clear(0xFF000000);
  use(t.get(), e.get());
  m->set_blend(1, 0);
  t->render_mesh(m.get());
  auto px = pixels(t.get());
  EXPECT_EQ(px[0], rgba(255, 255, 255));          // bottom left, whole triangle 0-1-2
  EXPECT_EQ(px[3 * 4 + 3], rgba(0, 0, 0));        // top right: uncovered
}

// A mesh rewritten every frame locks the same bytes again instead of a
// fresh block each time; a larger count gets a block that holds it, and
// what is written there is what is drawn.
TEST_F(GlMeshTest, ARelockedMeshWritesTheSameBlockAgain) {
  auto t = target(2, 2);
  auto e = effect();
  auto m = quad(-1, -1, 1, 1, 0xFF000000);
  void* first = m->lock_vertex();
  ASSERT_NE(first, nullptr);
  m->unlock_vertex(0);
  EXPECT_EQ(m->lock_vertex(), first);
  m->unlock_vertex(0);
  m->set_vertex_count(8);
  auto* v = static_cast<quad_vertex*>(m->lock_vertex());
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 8; ++i) v[i] = {0, 0, 0, 0, 0, 0};
  v[0] = {-1, -1, 0, 0xFFFFFFFF, 0, 0};
  v[1] = {1, -1, 0, 0xFFFFFFFF, 1, 0};
  v[2] = {-1, 1, 0, 0xFFFFFFFF, 0, 1};
  v[3] = {1, 1, 0, 0xFFFFFFFF, 1, 1};
  m->unlock_vertex(0);
  t->clear(0xFF000000);
  use(t.get(), e.get());
  t->render_mesh(m.get());
  for (uint32_t p : pixels(t.get())) EXPECT_EQ(p, rgba(255, 255, 255));
}

// A count that changes every frame keeps the vertex buffer's storage while
// it fits, so the driver doesn't allocate a fresh buffer each time; only a
// larger count grows it. What a smaller count writes is what is drawn.
TEST_F(GlMeshTest, ASmallerVertexCountKeepsTheBufferStorage) {
  auto t = target(2, 2);
  auto e = effect();
  auto m = quad(-1, -1, 1, 1, 0xFF000000);
  auto* gl = static_cast<glElementMesh*>(m.get());
  auto buffer_size = [&] {
    GLint size = -1;
    glBindBuffer(GL_ARRAY_BUFFER, gl->vertex_buffer());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size;
  };
  m->set_vertex_count(8);
  EXPECT_EQ(buffer_size(), 8 * 24);
  m->set_vertex_count(4);
  EXPECT_EQ(m->vertex_count(), 4u);
  EXPECT_EQ(buffer_size(), 8 * 24);
  auto* v = static_cast<quad_vertex*>(m->lock_vertex());
  ASSERT_NE(v, nullptr);
  v[0] = {-1, -1, 0, 0xFFFFFFFF, 0, 0};
  v[1] = {1, -1, 0, 0xFFFFFFFF, 1, 0};
  v[2] = {-1, 1, 0, 0xFFFFFFFF, 0, 1};
  v[3] = {1, 1, 0, 0xFFFFFFFF, 1, 1};
  m->unlock_vertex(0);
  t->clear(0xFF000000);
  use(t.get(), e.get());
  t->render_mesh(m.get());
  for (uint32_t p : pixels(t.get())) EXPECT_EQ(p, rgba(255, 255, 255));
  // A larger count doubles the storage, or takes just what it needs when
  // that is more.
  m->set_vertex_count(12);
  EXPECT_EQ(buffer_size(), 16 * 24);
  m->set_vertex_count(16);
  EXPECT_EQ(buffer_size(), 16 * 24);
  m->set_vertex_count(40);
  EXPECT_EQ(buffer_size(), 40 * 24);
}

TEST_F(GlMeshTest, OutOfRangeCountsAreClamped) {
  auto t = target(2, 2);
  auto e = effect();
  auto m = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  for (int used : {100, -5, 4}) {
    auto* v = static_cast<quad_vertex*>(m->lock_vertex());
    ASSERT_NE(v, nullptr);
    v[0] = {-1, -1, 0, 0xFFFFFFFF, 0, 0};
    v[1] = {1, -1, 0, 0xFFFFFFFF, 1, 0};
    v[2] = {-1, 1, 0, 0xFFFFFFFF, 0, 1};
    v[3] = {1, 1, 0, 0xFFFFFFFF, 1, 1};
    m->unlock_vertex(used);
  }
  // More primitives than indices: only what the index buffer holds is drawn.
  m->set_primitive_count(50);
  t->clear(0xFF000000);
  use(t.get(), e.get());
  t->render_mesh(m.get());
  EXPECT_TRUE(gl_check_error("after clamped draw"));
  for (uint32_t p : pixels(t.get())) EXPECT_EQ(p, rgba(255, 255, 255));
  // Unlocks without a lock do nothing.
  m->unlock_vertex(0);
  m->unlock_indice();
}

TEST_F(GlMeshTest, ASecondDeclarationReplacesTheGlObjects) {
  pPtr<pRenderMesh> m(host()->new_mesh());
  auto* gl = static_cast<glElementMesh*>(m.get());
  m->set_declaration(k_quad_declaration, 3);
  unsigned first_vb = gl->vertex_buffer();
  unsigned first_ib = gl->index_buffer();
  m->set_declaration(k_quad_declaration, 2);
  EXPECT_EQ(gl->stride(), 16u);
  // The first declaration's buffers are gone.
  EXPECT_NE(gl->vertex_buffer(), 0u);
  EXPECT_EQ(glIsBuffer(first_vb), GL_FALSE);
  EXPECT_EQ(glIsBuffer(first_ib), GL_FALSE);
  EXPECT_TRUE(gl_check_error("after redeclaration"));
}

TEST_F(GlMeshTest, TexturesAreCountedBySlot) {
  pPtr<pRenderMesh> m(host()->new_mesh());
  pPtr<pRenderTexture> tex(host()->new_texture(2, 2, pf_rgba8));
  EXPECT_EQ(tex->ref_count(), 1);
  m->set_texture(0, tex.get());
  m->set_texture(3, tex.get());
  EXPECT_EQ(tex->ref_count(), 3);
  m->set_texture(4, tex.get());  // no such slot
  EXPECT_EQ(tex->ref_count(), 3);
  m->set_texture(0, nullptr);
  EXPECT_EQ(tex->ref_count(), 2);
  m.release();
  EXPECT_EQ(tex->ref_count(), 1);
}

TEST_F(GlMeshTest, LocksWhileTheDeviceIsLostGiveNothing) {
  auto m = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  host()->release_device();
  EXPECT_EQ(m->lock_vertex(), nullptr);
  EXPECT_EQ(m->lock_indice(), nullptr);
  m->unlock_vertex(0);
  m->unlock_indice();
  m->set_vertex_count(8);
  EXPECT_EQ(m->vertex_count(), 8u);
  ASSERT_TRUE(host()->init());
  EXPECT_TRUE(m->is_content_lost());
  EXPECT_NE(m->lock_vertex(), nullptr);
  m->unlock_vertex(0);
  EXPECT_FALSE(m->is_content_lost());
}

}  // namespace
}  // namespace zelko::render::test
