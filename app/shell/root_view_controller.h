// The root view controller's frame drive: the display link calls drawFrame
// once per display refresh; it runs one logic step of the application on
// every second refresh (on every refresh while the logic interval is 166) and
// the application's network step on every refresh.
//
// Times are seconds of a monotonic clock (the display link's), so an elapsed
// time is never negative. Neither the refresh counter nor the time stamps are
// reset while the link is stopped: the first step after a pause receives the
// whole pause. Main thread only.
#pragma once

#include <cstdint>

namespace zelko::platform {
class display_link;
}

namespace zelko {

// What the frame drive steps: the application (zelko::world::pApp).
class frame_target {
 public:
  virtual ~frame_target() = default;
  // The logic step; dt in seconds since the previous one (0 the first time).
  virtual bool update(float dt) = 0;
  // The network step; elapsed in 0.1 ms units since the previous refresh.
  virtual bool netUpdate(int elapsed) = 0;
};

class RootViewController2 {
 public:
  // target is not owned and must outlive the controller.
  explicit RootViewController2(frame_target* target) : target_(target) {}

  // Starts receiving refreshes (nothing when already animating).
  void startAnimation();
  // Stops receiving refreshes (nothing when already stopped).
  void stopAnimation();
  bool isAnimating() const { return animating_; }

  // One display refresh at time now (seconds). The display link calls it
  // only while animating.
  void drawFrame(double now);

  int32_t refreshCount() const { return refresh_counter_; }

 private:
  frame_target* target_;
  bool animating_ = false;
  int32_t refresh_counter_ = 0;
  bool have_logic_time_ = false;
  double last_logic_time_ = 0;
  bool have_refresh_time_ = false;
  double last_refresh_time_ = 0;
};

}  // namespace zelko
