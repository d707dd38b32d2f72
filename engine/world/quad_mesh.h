// Quad meshes of the drawables: 24-byte vertices {x, y, z; ARGB colour;
// u, v} and 16-bit indices, two triangles per quad. A mesh never holds more
// quads than 16-bit indices can address; writers skip their draw when the
// device refuses a lock (a lost graphics context) instead of writing through
// a null block.
// Threads: main thread (GL objects). Units: whatever space the caller's
// matrix expects.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math.h"
#include "foundation/ref.h"
#include "render/render_server.h"

namespace zelko::world {

struct quad_vertex {
  float x, y, z;
  uint32_t argb;
  float u, v;
};
static_assert(sizeof(quad_vertex) == 24);

// 65536 vertices, four per quad.
constexpr uint32_t max_mesh_quads = 16384;

// A new triangle-list mesh for quads (capped at max_mesh_quads, with a log
// line naming who asked); null without a server or for no quads. Indices
// are made for all of them, vertices (and the primitive count) for the first
// vertex_quads (all when 0): a mesh that sets its counts before each draw
// then holds no more vertices than it has drawn.
pPtr<render::pRenderMesh> make_quad_mesh(render::pRenderServer* server, uint32_t quads,
                                         const char* who, uint32_t vertex_quads = 0);

// The corners of a quad's two triangles, as offsets from its first vertex
// (top-left, top-right, bottom-left, bottom-right). Both orders cover the
// same pixels; the second triangle's winding differs.
using quad_order = std::array<uint16_t, 6>;
constexpr quad_order quad_order_default = {0, 1, 2, 2, 3, 1};
constexpr quad_order quad_order_strip = {0, 1, 2, 2, 1, 3};

// Writes the indices of the mesh's quads (quad i: 4i + each offset of
// order), at most max_mesh_quads of them; false when the lock fails.
bool write_quad_indices(render::pRenderMesh* mesh, uint32_t quads, const quad_order& order = quad_order_default);

// The vertex block of the mesh, or null (the lock failed: draw nothing).
// Pair every non-null result with mesh->unlock_vertex(0).
quad_vertex* lock_quad_vertices(render::pRenderMesh* mesh);

// The matrix that maps the unit square onto the rectangle (x, y, w, h):
// scale(w, h), then translation(x, y).
inline pMatrix rect_matrix(float x, float y, float w, float h) {
  pMatrix m;
  m.m[0] = w;
  m.m[5] = h;
  m.m[12] = x;
  m.m[13] = y;
  return m;
}

}  // namespace zelko::world
