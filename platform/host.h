// The platform the shell runs on, chosen once at start: the native window
// and its GL context, the display link that paces the frame drive, the
// window system's events and the wait for them, text input, the audio
// device's driver and what opening a web address does.
//
// Two hosts:
//   - sdl: an SDL2 window with an ES 2 context on the desktop, its vsync'd
//     swap as the display link, SDL's events, the system's audio driver
//     (falling back to SDL's dummy one), web addresses handed to xdg-open.
//   - headless: EGL on Mesa's surfaceless platform drawing into an offscreen
//     framebuffer, the fixed 60 Hz clock as the display link, no window
//     system events, SDL's dummy audio driver, web addresses only recorded.
// Both turn SIGTERM and SIGINT into a quit record (quit_signal.h).
//
// Making a host makes its choices process-wide (the render server's context
// comes from its GL backend); one host at a time. Ending it closes the audio
// device, gives the quit signals back their default action and returns the
// choices to the headless defaults.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/input_event.h"

namespace zelko::platform {

class display_link;
class native_window;

enum class host_kind { headless, sdl };

class host {
 public:
  virtual ~host();
  host(const host&) = delete;
  host& operator=(const host&) = delete;

  host_kind kind() const { return kind_; }
  // "headless" or "sdl".
  const char* name() const;

  // The window the main window draws into, in pixels; null with a log line
  // under "gl" when it cannot be made or the size is not positive.
  virtual std::unique_ptr<native_window> create_window(const char* title, int width, int height) = 0;
  // What paces the frame drive. fast: headless refreshes run back to back
  // (a window's refreshes are always the display's).
  virtual std::unique_ptr<display_link> create_display_link(bool fast) = 0;
  // Appends the input that came since the last call: the window system's
  // events, then a quit record when a quit signal came.
  void poll_events(std::vector<input_event>& out);
  // Blocks until the window system has an event or timeout_ms pass (a
  // minimised window waits here instead of spinning); returns at once when
  // there is no window system.
  virtual void wait_events(int timeout_ms) = 0;
  // Typed text comes in only while on: on while the engine shows the
  // keyboard.
  virtual void set_text_input(bool on) = 0;

 protected:
  explicit host(host_kind kind);
  virtual void poll_window_events(std::vector<input_event>& out) = 0;

 private:
  host_kind kind_;
};

// The host of the given kind, its choices made.
std::unique_ptr<host> create_host(host_kind kind);

}  // namespace zelko::platform
