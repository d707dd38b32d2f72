// GL ES 2 through SDL2. The context is made on a hidden 1x1 window so that it
// exists before the visible window; a visible window then takes the same
// context (SDL_GL_MakeCurrent) and shows its default framebuffer on a swap.
// Main thread only.
#pragma once

#include <memory>

#include "platform/gl_context.h"

namespace zelko::platform {

// Null, with a log line under "gl", when SDL has no video or no ES 2 context.
std::unique_ptr<gl_context> create_sdl_context();
std::unique_ptr<native_window> create_sdl_window(const char* title, int width, int height);

}  // namespace zelko::platform
