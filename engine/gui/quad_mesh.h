// What the widgets that build their own meshes share: the 24-byte vertex
// (position, colour, texture coordinates), the declaration that describes
// it, making a mesh of n quads through the render server, the quad index
// order, and the drawing matrix of a node.
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math.h"
#include "foundation/ref.h"
#include "render/render_server.h"

namespace zelko::world {
class pObject;
class pRenderQueue;
}  // namespace zelko::world

namespace zelko::gui {

struct quad_vertex {
  float x, y, z;
  uint32_t argb;
  float u, v;
};
static_assert(sizeof(quad_vertex) == 24);

// Position (three floats), colour (four bytes), texture coordinates (two
// floats).
extern const render::vertex_element k_quad_declaration[3];

// The largest quad count a mesh with 16-bit indices can address.
constexpr int k_max_quads = 65536 / 4;

// A mesh for vertices, indices and triangles of the engine context's render
// server; null without a server.
pPtr<render::pRenderMesh> make_mesh(int vertices, int indices, int triangles);
// A mesh of n quads (4n vertices, 6n indices, 2n triangles).
inline pPtr<render::pRenderMesh> make_quad_mesh(int n) { return make_mesh(4 * n, 6 * n, 2 * n); }
// Writes quad i's indices 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3 for n quads;
// false when the indices cannot be locked.
bool write_quad_indices(render::pRenderMesh* mesh, int n);

// Matrix helpers (row vectors: the first factor acts first).
pMatrix scale_matrix(float sx, float sy);
pMatrix translation_matrix(float x, float y, float z);
// scale(w, h) x translation(0, 0, depth) x the node's world matrix x the
// queue's design projection.
pMatrix node_matrix(world::pObject* node, world::pRenderQueue* queue, float w, float h, float depth);

}  // namespace zelko::gui
