// The root view controller: the frame drive, the touches and the keyboard
// of the main window, and the exit animation.
//
// The display link calls drawFrame once per display refresh; it runs one
// logic step of the application on every second refresh (on every refresh
// while the logic interval is 166) and the application's network step on
// every refresh.
//
// Touches and keyboard input reach the main window through the finger table
// and the keyboard model (finger_table.h, keyboard.h). exitApplication plays
// the half-second exit animation; when it has finished the exit action runs
// (the shell's stops the loader and ends the process with status 0).
//
// Times are seconds of a monotonic clock (the display link's), so an elapsed
// time is never negative. Neither the refresh counter nor the time stamps are
// reset while the link is stopped: the first step after a pause receives the
// whole pause. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "app/shell/finger_table.h"
#include "app/shell/keyboard.h"
#include "platform/input_event.h"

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
  // Test hook: the count as if that many refreshes had been drawn (a run of
  // more than a year at 60 refreshes a second reaches the top of its range).
  void setRefreshCountForTest(int32_t count) { refresh_counter_ = count; }
  // Whether the next drawFrame runs a logic step (and so draws a frame).
  bool stepsOnNextRefresh() const;

  // The display link's time (seconds) before the refresh's input is
  // handled, also while the link is stopped: the exit animation runs on it.
  void advanceTo(double now);
  double now() const { return now_; }

  // A touch or a keyboard input from the window system or a replay. Touches
  // go to the main window through the finger table (nothing without a
  // window); text and keys to the keyboard model.
  void handleInput(const platform::input_event& ev);
  // Every finger still down ends as cancelled (code 110, phase 4): the
  // application is leaving the screen.
  void cancelTouches();
  // Pixels per screen point (1 unless the window system says otherwise).
  void setScreenScale(float scale);

  // The engine's request for the keyboard (show with a password flag and a
  // starting text, or hide).
  void showKeyboard(bool show, bool password, const char* content);
  shell::keyboard_model& keyboard() { return keyboard_; }
  const shell::finger_table& fingers() const { return fingers_; }

  // Starts the exit animation (a second request while it plays changes
  // nothing); it finishes exit_animation_seconds later on the display link's
  // clock.
  static constexpr double exit_animation_seconds = 0.5;
  void exitApplication();
  bool isExiting() const { return exit_pending_; }
  // An animation has finished: "exitApplication" runs the exit action,
  // any other name does nothing.
  void animationFinished(const char* name);
  void setExitAction(std::function<void()> action) { exit_action_ = std::move(action); }

 private:
  int32_t next_refresh_count() const;

  frame_target* target_;
  shell::finger_table fingers_;
  shell::keyboard_model keyboard_;
  float screen_scale_ = 1;
  double now_ = 0;
  bool exit_pending_ = false;
  double exit_at_ = 0;
  std::function<void()> exit_action_;
  bool animating_ = false;
  int32_t refresh_counter_ = 0;
  bool have_logic_time_ = false;
  double last_logic_time_ = 0;
  bool have_refresh_time_ = false;
  double last_refresh_time_ = 0;
};

}  // namespace zelko
