/*
 * Makes meshes through the engine context's render server, and builds a node's drawing matrix from
 * scale and translation matrices.
 */
#include "gui/quad_mesh.h"

#include <cstring>

#include "foundation/engine_context.h"
#include "world/object.h"
#include "world/render_queue.h"

namespace zelko::gui {

const render::vertex_element k_quad_declaration[3] = {{2, 0, 0}, {4, 10, 0}, {1, 5, 0}};

pPtr<render::pRenderMesh> make_mesh(int vertices, int indices, int triangles) {
  render::pRenderServer* server = engine_context().renderServer();
  // A missing server and a failed mesh both give null, so callers must check the result.
  if (!server) return nullptr;
  pPtr<render::pRenderMesh> mesh(server->new_mesh());
  if (!mesh) return nullptr;
  mesh->set_declaration(k_quad_declaration, 3);
  mesh->set_vertex_count(static_cast<unsigned>(vertices));
  mesh->set_index_count(static_cast<unsigned>(indices), false);
  mesh->set_primitive_count(triangles);
  return mesh;
}

pMatrix scale_matrix(float sx, float sy) {
  pMatrix m;
  m.m[0] = sx;
  m.m[5] = sy;
  return m;
}

pMatrix translation_matrix(float x, float y, float z) {
  pMatrix m;
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

pMatrix node_matrix(world::pObject* node, world::pRenderQueue* queue, float w, float h, float depth) {
  pMatrix m = scale_matrix(w, h);
  // A zero depth skips the translation multiply. The factors are multiplied in the header's
  // row-vector order, so the scale acts first.
  if (depth != 0) m = matrix_multiply(m, translation_matrix(0, 0, depth));
  m = matrix_multiply(m, node->worldMatrix());
  return matrix_multiply(m, queue->getProjection());
}

}  // namespace zelko::gui
