// The display link: what paces the frame drive. It tells the shell when the
// next display refresh is due and the time of that refresh, in seconds of a
// monotonic clock (never steps back, unlike the wall clock).
//
// With a window the refresh is the vsync'd buffer swap, so wait_next() has
// nothing to wait for and now() is the monotonic clock. Headless, a fixed
// clock stands in for the display: refresh n is at exactly n/60 s, and the
// refreshes are paced at 60 per second of wall time (so loader and network
// work finishes as it would on a device) unless fast mode runs them back to
// back. Main thread only.
#pragma once

#include <cstdint>

namespace zelko::platform {

// Seconds of CLOCK_MONOTONIC.
double monotonic_seconds();

class display_link {
 public:
  virtual ~display_link() = default;
  // Blocks until the next refresh is due and advances to it.
  virtual void wait_next() = 0;
  // Time of the current refresh, seconds.
  virtual double now() const = 0;
};

// A window's refresh: the buffer swap waits for vsync.
class vsync_display_link : public display_link {
 public:
  void wait_next() override { now_ = monotonic_seconds(); }
  double now() const override { return now_; }

 private:
  double now_ = monotonic_seconds();
};

// The headless display: a fixed rate, paced to wall time unless fast.
class fixed_display_link : public display_link {
 public:
  // sleeper(seconds) is how pacing waits; tests pass their own.
  using sleeper = void (*)(double seconds);
  explicit fixed_display_link(bool fast, int rate = 60, sleeper sleep = nullptr);

  void wait_next() override;
  double now() const override;
  int64_t refresh() const { return refresh_; }

 private:
  bool fast_;
  int rate_;
  sleeper sleep_;
  int64_t refresh_ = -1;
  double wall_start_ = 0;
};

}  // namespace zelko::platform
