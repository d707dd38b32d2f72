// Quad meshes of the drawables: 24-byte vertices {x, y, z; ARGB colour;
// u, v} and 16-bit indices, two triangles per quad. A mesh never holds more
// quads than 16-bit indices can address; writers skip their draw when the
// device refuses a lock (a lost graphics context) instead of writing through
// a null block.
// Threads: main thread (GL objects). Units: whatever space the caller's
// matrix expects.
#pragma once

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
// line naming who asked); null without a server or for no quads.
pPtr<render::pRenderMesh> make_quad_mesh(render::pRenderServer* server, uint32_t quads,
                                         const char* who);

// Writes the indices of the mesh's quads (quad i: 4i, 4i+1, 4i+2, 4i+2,
// 4i+3, 4i+1); false when the lock fails.
bool write_quad_indices(render::pRenderMesh* mesh, uint32_t quads);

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
