/*
 * Scrolls the map scene one step per call so its target character drifts towards a focus point on
 * screen, then clamps the scene so nothing outside the map shows. followOn records the target's
 * position on each call, and the next call compares against it to tell a standing target from a
 * moving one; setTarget seeds that record.
 */
#include "world/map/camera.h"

#include <algorithm>
#include <cmath>

#include "world/map/char_base.h"
#include "world/map/scene.h"

namespace zelko::world {

pCamera::~pCamera() = default;

void pCamera::setTarget(pCharBase* character) {
  target_ = character;
  if (character) {
    remembered_x = character->getX(false);
    remembered_y = character->getY(false);
  }
}

pCharBase* pCamera::getTarget() const { return target_.get(); }

void pCamera::follow() {
  float W, H;
  pScene::screenSize(&W, &H);
  followOn(W, H);
}

void pCamera::followOn(float W, float H) {
  if (!target_ || !scene_) return;
  pPtr<pCharBase> target = target_;
  float sx = scene_->getSX(false), sy = scene_->getSY(false);
  float R = static_cast<float>(static_cast<double>(H) * 0.3);
  float tx = target->getX(false), ty = target->getY(false);
  float fx, fy, speed;
  float run = target->getRunSpeed() / 30.0f;
  auto distance = [&] { return std::sqrt((fx - tx) * (fx - tx) + (fy - ty) * (fy - ty)); };
  float d;
  // With no screen height (R = 0) the speed does not grow with the distance
  // instead of becoming infinite.
  if (tx == remembered_x && ty == remembered_y) {
    fx = W / 3;
    fy = H * 0.5f;
    scene_->worldToLocal(fx, fy);
    d = distance();
    speed = (R > 0 ? d / R : 0) * run;
  } else {
    float a = target->getMoveAngle();
    fx = W * 0.5f - R * std::cos(a);
    fy = H * 0.5f + R * std::sin(a);
    scene_->worldToLocal(fx, fy);
    d = distance();
    // Example: H = 720 gives R = 216; a gap of 108 then moves 1.5 times the per-step run distance,
    // capped at the gap itself.
    speed = ((R > 0 ? d / R : 0) + 1) * run;
  }
  float step = std::min(speed, d);
  float mx = 0, my = 0;
  // A target on the focus (d = 0) does not move the scene.
  if (d > 0 && step != 0 && std::isfinite(step)) {
    mx = (fx - tx) * step / d;
    my = (fy - ty) * step / d;
  }
  remembered_x = tx;
  remembered_y = ty;
  float px = scene_->getX(false) + mx, py = scene_->getY(false) + my;
  // With W = 1280, sx = 1 and a 2000-wide map, px is kept between -720 and 0.
  float min_x = W - sx * scene_->getWidth(), min_y = H - sy * scene_->getHeight();
  if (px < min_x) px = min_x;
  if (py < min_y) py = min_y;
  px = std::min(px, 0.0f);
  py = std::min(py, 0.0f);
  scene_->setPosition(px, py);
}

}  // namespace zelko::world
