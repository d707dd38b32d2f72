#include "platform/headless/headless_host.h"

#include "platform/display_link.h"
#include "platform/gl_context.h"
#include "platform/headless/egl_context.h"

namespace zelko::platform {

namespace {

class headless_host final : public host {
 public:
  // The program knows here that it runs headless: the EGL driver starts
  // loading while the rest of the start goes on.
  headless_host() : host(host_kind::headless) { start_egl_bringup(); }
  ~headless_host() override { finish_egl_bringup(); }

  std::unique_ptr<native_window> create_window(const char* title, int width, int height) override {
    return create_native_window(gl_backend::headless, title, width, height);
  }
  std::unique_ptr<display_link> create_display_link(bool fast) override {
    return std::make_unique<fixed_display_link>(fast);
  }
  // No window system: the input is the replay file's alone.
  void wait_events(int) override {}
  void set_text_input(bool) override {}

 protected:
  void poll_window_events(std::vector<input_event>&) override {}
};

}  // namespace

std::unique_ptr<host> create_headless_host() { return std::make_unique<headless_host>(); }

}  // namespace zelko::platform
