/*
 * Keeps the selected GL backend in a file-level variable and turns it into contexts and windows. A
 * context comes from SDL when that backend is selected, falling back to headless EGL if SDL fails.
 * A window uses the backend passed in, not the selection.
 */
#include "platform/gl_context.h"

#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/headless/egl_context.h"
#include "platform/sdl/sdl_context.h"

namespace zelko::platform {

namespace {
gl_backend g_backend = gl_backend::headless;
}

void select_gl_backend(gl_backend backend) { g_backend = backend; }
gl_backend selected_gl_backend() { return g_backend; }

std::unique_ptr<gl_context> create_gl_context() {
  if (g_backend == gl_backend::sdl) {
    if (auto ctx = create_sdl_context()) return ctx;
    log_message("gl", "context [sdl]: no window system context, falling back to headless EGL");
  }
  auto ctx = create_egl_context();
  if (!ctx) log_message("gl", "context [headless]: no EGL context could be made");
  return ctx;
}

std::unique_ptr<native_window> create_native_window(gl_backend backend, const char* title,
                                                    int width, int height) {
  // A size such as 0x600 is refused here, before either backend sees it.
  if (width <= 0 || height <= 0) {
    log_message("gl", "window [%s]: refused size %dx%d", or_empty(title), width, height);
    return nullptr;
  }
  if (backend == gl_backend::sdl) return create_sdl_window(title, width, height);
  return create_egl_window(width, height);
}

}  // namespace zelko::platform
