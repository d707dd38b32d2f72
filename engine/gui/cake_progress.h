// A pie progress: a fan of seven vertices over the node's rectangle, filled
// counter-clockwise on the screen from twelve o'clock up to an angle, drawn
// with an image or plain white.
//
// Ownership: counted node; it holds its texture and mesh counted.
// Threads: main thread only. Units: radians; the fan lives in the node's
// unit square.
#pragma once

#include "foundation/ref.h"
#include "foundation/scripting/proc_info.h"
#include "render/render_server.h"
#include "world/object.h"
#include "world/texture.h"

namespace zelko::gui {

class pCakeProgress : public world::pObject {
 public:
  static constexpr float k_low = 1.57075f;   // twelve o'clock
  static constexpr float k_high = 7.85375f;  // a full turn later
  static constexpr float k_turn = 6.283f;

  bool draw(world::pRenderQueue* queue, void* param) override;

  // A different value is stored and marks the mesh dirty. Angles that are
  // not finite are refused.
  void setAngle(float angle);
  // Stored only: the fan always starts at twelve o'clock.
  void setStartAngle(float angle);
  void setImage(const char* path);

  // a brought into [k_low, k_high] by whole turns of k_turn (values inside
  // stay as they are); not finite values give k_low.
  static float wrapAngle(float a);
  // The fan's vertices (x, y in the unit square) for an angle.
  static void fanVertices(float angle, float out[7][2]);

  float angle() const { return angle_; }
  float startAngle() const { return start_angle_; }
  render::pRenderMesh* mesh() const { return mesh_.get(); }

 private:
  bool writeMesh();

  bool dirty_ = true;
  float angle_ = 0;
  float start_angle_ = k_low;
  pPtr<world::pTexture> texture_;
  pPtr<render::pRenderMesh> mesh_;
};

}  // namespace zelko::gui

ZELKO_SCRIPT_CLASS(zelko::gui::pCakeProgress, zelko::world::pObject)
