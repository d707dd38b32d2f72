// The window host (platform/host.h) through SDL2: an SDL window with an ES 2
// context, the vsync'd swap as the display link, SDL's events and text
// input, the system's audio driver, web addresses handed to the desktop.
// Needs a display (X11 or Wayland). Main thread only.
#pragma once

#include <memory>

#include "platform/host.h"

namespace zelko::platform {

std::unique_ptr<host> create_sdl_host();

}  // namespace zelko::platform
