#include "platform/display_link.h"

#include <time.h>

#include <cerrno>

namespace zelko::platform {

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

namespace {

void sleep_seconds(double s) {
  if (s <= 0) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(s);
  ts.tv_nsec = static_cast<long>((s - static_cast<double>(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

fixed_display_link::fixed_display_link(bool fast, int rate, sleeper sleep)
    : fast_(fast), rate_(rate > 0 ? rate : 60), sleep_(sleep ? sleep : sleep_seconds) {}

void fixed_display_link::wait_next() {
  ++refresh_;
  if (refresh_ == 0) {
    wall_start_ = monotonic_seconds();
    return;
  }
  if (fast_) return;
  // Sleep to the refresh's place on the wall clock; a late refresh runs at
  // once and the following ones catch up, as a display's would not drift.
  double due = wall_start_ + static_cast<double>(refresh_) / rate_;
  sleep_(due - monotonic_seconds());
}

double fixed_display_link::now() const {
  return refresh_ < 0 ? 0.0 : static_cast<double>(refresh_) / rate_;
}

}  // namespace zelko::platform
