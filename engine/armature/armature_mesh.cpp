/*
 * Each call gathers the visible armature nodes under a container in draw order and writes each
 * node's quad into a vertex buffer that persists between frames. The index buffer holds
 * strip-ordered quads for the mesh's whole capacity and is rewritten only when the mesh is new or
 * its contents were lost.
 */
#include "armature/armature_mesh.h"

#include <cstring>
#include <vector>

#include "armature/armature_node.h"
#include "world/quad_mesh.h"

namespace zelko::armature {

namespace {
// Position (3 floats), packed colour, texture coordinate (2 floats).
const render::vertex_element k_declaration[] = {{2, 0, 0}, {4, 10, 0}, {1, 5, 0}};
}  // namespace

int fillArmatureMesh(world::pObject* container, render::pRenderServer* server, pPtr<render::pRenderMesh>& mesh,
                     float textureWidth, float textureHeight) {
  if (!container || !server) return 0;
  // Every transform under the container is brought up to date first, because fillQuad reads each
  // node's world matrix as it stands.
  world::pObject::updateTransformTree(container, true);
  std::vector<pArmatureNode*> nodes;
  if (container->isChildShow()) pArmatureNode::collectDrawList(container, nodes);
  // Nodes past the cap are dropped from the end of the draw order, so the last-drawn nodes are the
  // ones lost.
  if (nodes.size() > static_cast<size_t>(kMaxArmatureQuads)) nodes.resize(kMaxArmatureQuads);
  const unsigned n = static_cast<unsigned>(nodes.size());
  if (n == 0) return 0;

  bool fresh = false;
  // The mesh is replaced only when it is too small, so capacity never shrinks: 10 quads, then 6,
  // reuses the 10-quad mesh.
  if (!mesh || mesh->vertex_count() < 4 * n) {
    mesh = server->new_mesh();
    if (!mesh) return 0;
    mesh->set_declaration(k_declaration, 3);
    mesh->set_vertex_count(4 * n);
    mesh->set_index_count(6 * n, false);
    mesh->set_user_value(3);
    mesh->set_primitive_count(static_cast<int>(2 * n));
    fresh = true;
  }
  const unsigned capacity = mesh->vertex_count() / 4;
  if (fresh || mesh->is_content_lost()) {
    if (!world::write_quad_indices(mesh.get(), capacity, world::quad_order_strip)) {
      mesh = nullptr;
      return 0;
    }
  }
  auto* vertices = static_cast<pArmatureVertex*>(mesh->lock_vertex());
  if (!vertices) return 0;
  // All capacity is zeroed, so spare quads and quads left unwritten collapse to zero area. A node
  // whose fillQuad fails does not advance quads, and the next node writes into that slot.
  std::memset(vertices, 0, sizeof(pArmatureVertex) * capacity * 4);
  int quads = 0;
  for (pArmatureNode* node : nodes) {
    if (node->fillQuad(vertices, quads, textureWidth, textureHeight)) ++quads;
  }
  mesh->unlock_vertex(0);
  return quads;
}

}  // namespace zelko::armature
