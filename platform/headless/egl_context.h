// Headless GL ES 2 through EGL on Mesa's surfaceless platform.
// The context draws into nothing until made current on a window, which here
// is a pbuffer surface of the window's size (its default framebuffer, 0).
// Main thread only (start_egl_bringup's helper thread is this file's own).
#pragma once

#include <memory>

#include "platform/gl_context.h"

namespace zelko::platform {

// Null, with a log line under "gl", when EGL cannot give an ES 2 context.
std::unique_ptr<gl_context> create_egl_context();

// Starts opening the display and making the first context on a helper
// thread, so that loading the driver goes on beside the program's own
// start; nothing when a display is already open or a bring-up runs. The next
// window or context asked for waits for what it needs of it and takes it
// over, saying the log lines it would have said itself, at that point.
// Afterwards the helper warms the driver's shader compiler and code
// generator on a context of its own, which it drops again. True when it
// started one.
bool start_egl_bringup();
// Waits for the helper thread to end and drops a context it made that
// nothing took. Also run at exit.
void finish_egl_bringup();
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
