#include "app/shell/root_view_controller.h"

#include <climits>
#include <cmath>
#include <string>

#include "app/logic_interval.h"
#include "app/widget_base.h"
#include "foundation/log.h"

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
  refresh_counter_ = next_refresh_count();
  if (get_logic_interval() == every_refresh_interval || refresh_counter_ % 2 == 0) {
    double elapsed = have_logic_time_ ? now - last_logic_time_ : 0.0;
    have_logic_time_ = true;
    last_logic_time_ = now;
    if (target_) target_->update(static_cast<float>(elapsed));
  }
  double elapsed = have_refresh_time_ ? now - last_refresh_time_ : 0.0;
  have_refresh_time_ = true;
  last_refresh_time_ = now;
  // A pause longer than an int holds in 0.1 ms units (about 2.5 days: a
  // stopped process, a suspended machine) is handed over as the longest one
  // it holds, instead of wrapping to some other, even negative, time.
  constexpr double max_ms = INT_MAX / 10;
  double whole_ms = std::trunc(elapsed * 1000.0);
  if (!(whole_ms < max_ms)) whole_ms = max_ms;
  if (!(whole_ms > -max_ms)) whole_ms = -max_ms;
  int ms = static_cast<int>(whole_ms);
  if (target_) target_->netUpdate(ms * 10);
}

bool RootViewController2::stepsOnNextRefresh() const {
  return get_logic_interval() == every_refresh_interval || next_refresh_count() % 2 == 0;
}

int32_t RootViewController2::next_refresh_count() const {
  // The count wraps from the largest int to the smallest (after 2^31
  // refreshes, over a year at 60 a second); odd and even still alternate
  // across the wrap, so the pace keeps one logic step per two refreshes.
  return static_cast<int32_t>(static_cast<uint32_t>(refresh_counter_) + 1u);
}

void RootViewController2::advanceTo(double now) {
  now_ = now;
  if (exit_pending_ && now_ >= exit_at_) {
    exit_pending_ = false;
    animationFinished("exitApplication");
  }
}

void RootViewController2::setScreenScale(float scale) {
  screen_scale_ = scale > 0 ? scale : 1;
  keyboard_.setScreenScale(screen_scale_);
}

void RootViewController2::handleInput(const platform::input_event& ev) {
  if (ev.kind == platform::input_kind::text || ev.kind == platform::input_kind::key) {
    keyboard_.input(ev);
    return;
  }
  if (ev.kind != platform::input_kind::touch) return;
  sys::pWidgetBase* window = sys::pWidgetBase::instance();
  sys::input_record r;
  float sx = window ? window->getScaleX() : 1, sy = window ? window->getScaleY() : 1;
  if (!fingers_.apply(ev, screen_scale_, sx, sy, r) || !window) return;
  pPtr<sys::pWidgetBase> keep(window);
  window->onEvent(r);
}

void RootViewController2::cancelTouches() {
  for (int id : fingers_.ids()) {
    platform::input_event ev;
    ev.kind = platform::input_kind::touch;
    ev.phase = platform::touch_phase::cancel;
    ev.id = id;
    // Where the finger last was: a cancel does not move it.
    fingers_.position(id, ev.x, ev.y);
    handleInput(ev);
  }
}

void RootViewController2::showKeyboard(bool show, bool password, const char* content) {
  if (show) {
    keyboard_.show(password, content);
  } else {
    keyboard_.hide();
  }
}

void RootViewController2::exitApplication() {
  if (exit_pending_) return;
  exit_pending_ = true;
  exit_at_ = now_ + exit_animation_seconds;
  log_message("syswnd", "[exitApplication] exit animation, %.1f s", exit_animation_seconds);
}

void RootViewController2::animationFinished(const char* name) {
  if (!name || std::string(name) != "exitApplication") return;
  log_message("syswnd", "[exitApplication] animation finished");
  if (exit_action_) exit_action_();
}

}  // namespace zelko
