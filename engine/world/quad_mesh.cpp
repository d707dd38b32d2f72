/*
 * Builds and fills the quad meshes that the drawables share. make_quad_mesh sets up a
 * triangle-list mesh and its counts, write_quad_indices fills its index block once, and
 * lock_quad_vertices gives the caller the vertex block to fill and then unlock.
 */
#include "world/quad_mesh.h"

#include "foundation/log.h"

namespace zelko::world {

pPtr<render::pRenderMesh> make_quad_mesh(render::pRenderServer* server, uint32_t quads,
                                         const char* who, uint32_t vertex_quads) {
  if (!server || quads == 0) return nullptr;
  if (quads > max_mesh_quads) {
    log_message(who, "a mesh of %u quads is cut to %u (16-bit indices)", quads, max_mesh_quads);
    quads = max_mesh_quads;
  }
  pPtr<render::pRenderMesh> mesh(server->new_mesh());
  if (!mesh) return nullptr;
  static const render::vertex_element decl[] = {{2, 0, 0}, {4, 10, 0}, {1, 5, 0}};
  mesh->set_declaration(decl, 3);
  // Drawn as made, it draws only the quads it holds vertices for.
  const uint32_t held = vertex_quads != 0 && vertex_quads < quads ? vertex_quads : quads;
  mesh->set_vertex_count(4 * held);
  // Example: quads 100 with vertex_quads 10 gives 40 vertices, 600 indices and 20 triangles.
  mesh->set_index_count(6 * quads, false);
  mesh->set_primitive_count(static_cast<int>(2 * held));
  return mesh;
}

bool write_quad_indices(render::pRenderMesh* mesh, uint32_t quads, const quad_order& order) {
  if (quads > max_mesh_quads) quads = max_mesh_quads;
  auto* index = static_cast<uint16_t*>(mesh->lock_indice());
  if (!index) return false;
  for (uint32_t i = 0; i < quads; ++i) {
    // Quad 3 in the default order gets 12, 13, 14, 14, 15, 13; the 16-bit cast stays in range
    // because quads is capped first.
    const auto b = static_cast<uint16_t>(4 * i);
    uint16_t* q = index + 6 * i;
    for (int k = 0; k < 6; ++k) q[k] = static_cast<uint16_t>(b + order[static_cast<size_t>(k)]);
  }
  mesh->unlock_indice();
  return true;
}

quad_vertex* lock_quad_vertices(render::pRenderMesh* mesh) {
  return static_cast<quad_vertex*>(mesh->lock_vertex());
}

}  // namespace zelko::world
