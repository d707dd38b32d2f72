// The scene camera: keeps the followed character on screen by easing the
// map scene towards a position where the character sits at a chosen point
// of the screen (left of centre while it stands, behind the centre along its
// movement while it runs), faster the farther away it is, and never showing
// anything outside the map.
//
// Ownership: counted; the scene makes one and keeps it. The target is
// counted; the scene link is plain (the scene owns the camera).
// Threads: main thread only. Units: design units and map pixels.
#pragma once

#include "foundation/ref.h"

namespace zelko::world {

class pCharBase;
class pScene;

class pCamera : public pRef {
 public:
  pCamera() = default;
  ~pCamera() override;

  void setScene(pScene* scene) { scene_ = scene; }
  // The remembered target position becomes the character's local position.
  void setTarget(pCharBase* character);
  pCharBase* getTarget() const;
  // One follow step (see the header comment) on the world's screen.
  void follow();
  // The same on a screen of width x height design units.
  void followOn(float width, float height);

  float remembered_x = 0, remembered_y = 0;

 private:
  pPtr<pCharBase> target_;
  pScene* scene_ = nullptr;
};

}  // namespace zelko::world
