// The application shell: what the device's launch and run loop do, on this
// platform. It makes the application object and runs its init, makes the
// native window, then drives the root view controller from the display link
// (the SDL window's vsync, or the headless fixed clock), feeding it the
// window system's or the replay file's input, until the run ends.
// Main thread only.
#pragma once

#include <string>

#include "app/shell/options.h"

namespace zelko::platform {
class native_window;
}

namespace zelko::shell {

// Exit status of a run: 0 normal end, 1 when init fails or an option or
// file is wrong (with a one-line reason on standard error).
int run(options opts);

// The native window the shell made for the main window (null before init
// has made it, and headless runs have one too).
platform::native_window* main_native_window();
// Whether the run is headless.
bool is_headless();

}  // namespace zelko::shell
