#include "app/shell/root_view_controller.h"

#include "app/logic_interval.h"

namespace zelko {

void RootViewController2::startAnimation() {
  if (animating_) return;
  animating_ = true;
}

void RootViewController2::stopAnimation() {
  if (!animating_) return;
  animating_ = false;
}

void RootViewController2::drawFrame(double now) {
  ++refresh_counter_;
  if (get_logic_interval() == every_refresh_interval || refresh_counter_ % 2 == 0) {
    double elapsed = have_logic_time_ ? now - last_logic_time_ : 0.0;
    have_logic_time_ = true;
    last_logic_time_ = now;
    if (target_) target_->update(static_cast<float>(elapsed));
  }
  double elapsed = have_refresh_time_ ? now - last_refresh_time_ : 0.0;
  have_refresh_time_ = true;
  last_refresh_time_ = now;
  int ms = static_cast<int>(elapsed * 1000.0);
  if (target_) target_->netUpdate(ms * 10);
}

}  // namespace zelko
