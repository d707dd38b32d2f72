// Headless GL ES 2 through EGL on Mesa's surfaceless platform.
// The context draws into nothing until made current on a window, which here
// is a pbuffer surface of the window's size (its default framebuffer, 0).
// Main thread only.
#pragma once

#include <memory>

#include "platform/gl_context.h"

namespace zelko::platform {

// Null, with a log line under "gl", when EGL cannot give an ES 2 context.
std::unique_ptr<gl_context> create_egl_context();
std::unique_ptr<native_window> create_egl_window(int width, int height);

}  // namespace zelko::platform
