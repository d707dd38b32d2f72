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
#include "world/quad_mesh.h"

namespace zelko::world {
class pObject;
class pRenderQueue;
}  // namespace zelko::world

namespace zelko::gui {

using world::quad_vertex;

// Position (three floats), colour (four bytes), texture coordinates (two
// floats).
extern const render::vertex_element k_quad_declaration[3];

// The largest quad count a mesh with 16-bit indices can address.
constexpr int k_max_quads = static_cast<int>(world::max_mesh_quads);

// A mesh for vertices, indices and triangles of the engine context's render
// server; null without a server.
pPtr<render::pRenderMesh> make_mesh(int vertices, int indices, int triangles);
// A mesh of n quads (4n vertices, 6n indices, 2n triangles).
inline pPtr<render::pRenderMesh> make_quad_mesh(int n) { return make_mesh(4 * n, 6 * n, 2 * n); }
// Writes quad i's indices 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3 for n quads;
// false when the indices cannot be locked.
inline bool write_quad_indices(render::pRenderMesh* mesh, int n) {
  return world::write_quad_indices(mesh, n > 0 ? static_cast<uint32_t>(n) : 0, world::quad_order_strip);
}

// Matrix helpers (row vectors: the first factor acts first).
pMatrix scale_matrix(float sx, float sy);
pMatrix translation_matrix(float x, float y, float z);
// scale(w, h) x translation(0, 0, depth) x the node's world matrix x the
// queue's design projection.
pMatrix node_matrix(world::pObject* node, world::pRenderQueue* queue, float w, float h, float depth);

}  // namespace zelko::gui
