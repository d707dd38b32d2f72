// The scene node of one image display: draws nothing itself (the armature's
// owner collects the nodes and draws them as one batch) but knows its atlas
// region, pivot and skew, computes its world matrix from them, and writes
// its quad into the owner's vertex array.
//
// Ownership: counted like every node. The factory creates it with one
// reference held by the slot's display list; the slot holds another while
// the node is its current display. Threads: main thread.
// Units: region in texture pixels; radians.
#pragma once

#include <cstdint>
#include <vector>

#include "armature/geometry.h"
#include "foundation/math.h"
#include "foundation/ref.h"
#include "world/object.h"
#include "world/texture.h"

namespace zelko::armature {

// One vertex of an armature quad (24 bytes): position, ARGB colour, uv.
struct pArmatureVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(pArmatureVertex) == 24);

class pArmatureNode : public world::pObject {
 public:
  pArmatureNode(world::pTexture* texture, float x, float y, float width, float height);

  const char* className() override { return "pArmatureNode"; }
  void render(world::pRenderContext* rc) override;
  void updateTransform(bool recursive) override;

  void setSkewX(float value) { skewX = value; }
  void setSkewY(float value) { skewY = value; }
  void setPivotX(float value) { pivotX = value; }
  void setPivotY(float value) { pivotY = value; }

  // Writes the four corners (0,0), (1,0), (0,1), (1,1) of the region through
  // the world matrix at vertices[quadIndex * 4]; false (nothing written) for
  // a region without positive size or without a texture.
  bool fillQuad(pArmatureVertex* vertices, int quadIndex, float textureWidth, float textureHeight);
  // The axis-aligned box of the transformed region (brings the matrix up to
  // date first).
  dragonBones::Rectangle getBoundingBox();
  // Appends the armature nodes under node in drawing order (node itself
  // too when it is one).
  static void collectDrawList(world::pObject* node, std::vector<pArmatureNode*>& list);

  pPtr<world::pTexture> texture;
  pRect region;
  pRect region2;                    // not used
  pPtr<world::pTexture> texture2;   // not used
  float skewX = 0;
  float skewY = 0;
  float pivotX = 0;
  float pivotY = 0;
};

}  // namespace zelko::armature
