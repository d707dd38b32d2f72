// Turns SDL's events into the platform's input records, the same records an
// input replay file gives: the mouse's left button and touch-screen fingers
// become touches (the mouse is finger 0; a finger is its SDL id + 1), typed
// text and the editing keys become text and key records, window minimising
// and restoring become background and foreground, a closed window quit.
// Main thread only; positions in window points.
#pragma once

#include <vector>

#include "platform/input_event.h"

namespace zelko::platform {

// Drains SDL's event queue into out (appended). Needs SDL's video running.
void poll_sdl_events(std::vector<input_event>& out);

}  // namespace zelko::platform
