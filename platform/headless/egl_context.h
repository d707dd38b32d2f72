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

// A headless window's present waits for the frame before the one it hands
// on. These say how that stands: whether the display has fences at all
// (without them every frame is finished as it is presented), how many
// presented frames are still being drawn (0 or 1), and whether the window
// still holds the fence of its last frame (a context that goes away takes
// the fences of its frames with it). Zero and false for other windows.
bool egl_has_fences();
int egl_unfinished_frames(const native_window& window);
bool egl_holds_frame_fence(const native_window& window);

}  // namespace zelko::platform
