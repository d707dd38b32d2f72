/*
 * Implements the host interface by forwarding each call to the SDL window, event and text-input
 * functions. The class sits in an anonymous namespace, so create_sdl_host is the only way other
 * files obtain one.
 */
#include "platform/sdl/sdl_host.h"

#include "platform/display_link.h"
#include "platform/gl_context.h"
#include "platform/sdl/sdl_events.h"

namespace zelko::platform {

namespace {

class sdl_host final : public host {
 public:
  sdl_host() : host(host_kind::sdl) {}

  std::unique_ptr<native_window> create_window(const char* title, int width, int height) override {
    return create_native_window(gl_backend::sdl, title, width, height);
  }
  // The swap waits for vsync; there is no faster drive on a display.
  std::unique_ptr<display_link> create_display_link(bool) override {
    // The bool argument is ignored; each call returns a new vsync_display_link.
    return std::make_unique<vsync_display_link>();
  }
  void wait_events(int timeout_ms) override { wait_sdl_events(timeout_ms); }
  void set_text_input(bool on) override { set_sdl_text_input(on); }

 protected:
  // Events reach the host base class through this override.
  void poll_window_events(std::vector<input_event>& out) override { poll_sdl_events(out); }
};

}  // namespace

std::unique_ptr<host> create_sdl_host() { return std::make_unique<sdl_host>(); }

}  // namespace zelko::platform
