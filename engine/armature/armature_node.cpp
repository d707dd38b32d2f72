/*
 * Scene node for one atlas image. updateTransform turns region size, pivot, skew, scale and
 * position into a world matrix, recomputing it only when its stamp or its parent's stamp has
 * advanced. fillQuad and getBoundingBox push the unit square's corners through that matrix.
 * collectDrawList walks the tree to produce the order the mesh batch draws in.
 */
#include "armature/armature_node.h"

#include <algorithm>
#include <cmath>

#include "foundation/log.h"

namespace zelko::armature {

namespace {
// Sets only the scale diagonal and the translation row on a default pMatrix; points are row
// vectors, so x' = m[0]x + m[4]y + m[12].
pMatrix scale_translate(float sx, float sy, float tx, float ty, float tz) {
  pMatrix m;
  m.m[0] = sx;
  m.m[5] = sy;
  m.m[12] = tx;
  m.m[13] = ty;
  m.m[14] = tz;
  return m;
}
}  // namespace

pArmatureNode::pArmatureNode(world::pTexture* tex, float x, float y, float width, float height)
    : texture(tex), region(x, y, width, height) {}

void pArmatureNode::render(world::pRenderContext*) {}

void pArmatureNode::updateTransform(bool recursive) {
  // The node takes its parent's stamp when that is newer, so a parent change forces a recompute
  // here: parent 7, own stamp 5 and computed 5 gives 7 > 5.
  if (parent_) {
    if (recursive) parent_->updateTransform(true);
    if (parent_->modificationStamp() > stamp_) stamp_ = parent_->modificationStamp();
  }
  if (computed_stamp_ >= stamp_) return;
  computed_stamp_ = stamp_;
  ++recompute_count_;

  // Unit square to region, pivot, skew, scale, position, then the parent.
  pMatrix m = scale_translate(region.w, region.h, -pivotX, -pivotY, 0);
  if (skewX != 0 || skewY != 0) {
    pMatrix k;
    k.m[0] = std::cos(skewY);
    k.m[1] = std::sin(skewY);
    k.m[4] = -std::sin(skewX);
    k.m[5] = std::cos(skewX);
    k.general = true;
    m = matrix_multiply(m, k);
  }
  m = matrix_multiply(m, scale_translate(sx_, sy_, x_, y_, z_));
  // The parent's world matrix multiplies last because, with row vectors, the rightmost factor
  // applies last.
  world_ = parent_ ? matrix_multiply(m, parent_->worldMatrix()) : m;
  inverse_ = matrix_inverse(world_);
}

bool pArmatureNode::fillQuad(pArmatureVertex* vertices, int quadIndex, float textureWidth, float textureHeight) {
  // Written as !(w > 0) so that a NaN size is rejected as well.
  if (!(region.w > 0) || !(region.h > 0) || !texture) return false;
  const float* m = world_.m;
  const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // UVs are the region's pixel edges over the texture size: x=64, w=32 on a 256-wide texture gives
  // u0=0.25 and u1=0.375.
  const float u0 = region.x / textureWidth, u1 = (region.x + region.w) / textureWidth;
  const float v0 = region.y / textureHeight, v1 = (region.y + region.h) / textureHeight;
  pArmatureVertex* out = vertices + static_cast<ptrdiff_t>(quadIndex) * 4;
  for (int i = 0; i < 4; ++i) {
    const float cx = corners[i][0], cy = corners[i][1];
    out[i].x = m[0] * cx + m[4] * cy + m[12];
    out[i].y = m[1] * cx + m[5] * cy + m[13];
    // Depth comes from the order of the draw list, not from z.
    out[i].z = 0;
    out[i].color = color;
    out[i].u = cx == 0 ? u0 : u1;
    out[i].v = cy == 0 ? v0 : v1;
  }
  return true;
}

dragonBones::Rectangle pArmatureNode::getBoundingBox() {
  updateTransform(true);
  const float* m = world_.m;
  // The first corner seeds both minimum and maximum, so the box is right even when every corner is
  // negative.
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    const float x = m[0] * corners[i][0] + m[4] * corners[i][1] + m[12];
    const float y = m[1] * corners[i][0] + m[5] * corners[i][1] + m[13];
    if (i == 0) {
      min_x = max_x = x;
      min_y = max_y = y;
    } else {
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

void pArmatureNode::collectDrawList(world::pObject* node, std::vector<pArmatureNode*>& list) {
  if (!node || !node->isShow()) return;
  const bool children = node->isChildShow();
  // Sorting comes first so that the children on one side of z 0 form a run before the others.
  if (children) node->sortChildren();
  // A counted snapshot is not needed: nothing here changes the tree.
  const auto& kids = node->children();
  auto visit = [&list](world::pObject* child) {
    // A child that is not an armature node is logged and skipped together with its whole subtree.
    if (!dynamic_cast<pArmatureNode*>(child)) {
      console_print("convert node to ArmatureNode failed\n");
      return;
    }
    collectDrawList(child, list);
  };
  size_t i = 0;
  if (children) {
    const bool mirrored = node->flags() & world::of_mirrored;
    for (; i < kids.size(); ++i) {
      const float z = kids[i]->getZ(false);
      // With child z values -1, 0 and 2, the node draws after -1 and 0 and before 2; a mirrored
      // node puts its z > 0 children first.
      if (mirrored ? z > 0 : !(z > 0)) break;
      visit(kids[i].get());
    }
  }
  if (node->isSelfShow()) {
    if (auto* self = dynamic_cast<pArmatureNode*>(node)) list.push_back(self);
  }
  if (children) {
    for (; i < kids.size(); ++i) visit(kids[i].get());
  }
}

}  // namespace zelko::armature
