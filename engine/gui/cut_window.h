// An image cut to a quadrilateral: scripts move the four corners inwards
// from the node's corners; each corner shows the image texel under it, so
// the image is cut, not distorted.
//
// Ownership: counted node; it holds its texture and mesh counted.
// Threads: main thread only. Units: offsets in design units; corners kept
// as fractions of the node's size, so a later size change stretches them.
#pragma once

#include "foundation/ref.h"
#include "foundation/scripting/proc_info.h"
#include "render/render_server.h"
#include "world/object.h"
#include "world/texture.h"

namespace zelko::gui {

class pCutWnd : public world::pObject {
 public:
  bool draw(world::pRenderQueue* queue, void* param) override;

  void setImage(const char* path);
  // x from the left and y from the top edge.
  void setTopLeftOffset(float x, float y);
  // x from the right edge.
  void setTopRightOffset(float x, float y);
  // y from the bottom edge.
  void setBottomLeftOffset(float x, float y);
  void setBottomRightOffset(float x, float y);

  struct corner {
    float x, y;
  };
  corner topLeft() const { return tl_; }
  corner topRight() const { return tr_; }
  corner bottomLeft() const { return bl_; }
  corner bottomRight() const { return br_; }
  render::pRenderMesh* mesh() const { return mesh_.get(); }

 private:
  // The offset v limited to [0, m] as a fraction of m (0 when m is not
  // positive: a node without area has its corners at its origin side).
  static float fraction(float v, float m);

  pPtr<world::pTexture> texture_;
  pPtr<render::pRenderMesh> mesh_;
  bool dirty_ = true;
  corner tl_{0, 0}, tr_{1, 0}, bl_{0, 1}, br_{1, 1};
};

}  // namespace zelko::gui

ZELKO_SCRIPT_CLASS(zelko::gui::pCutWnd, zelko::world::pObject)
