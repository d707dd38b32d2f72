// Turns SDL's events into the platform's input records, the same records an
// input replay file gives: the mouse's left button and touch-screen fingers
// become touches (the mouse is finger 0 and moves only while its button is
// pressed; each finger down gets the lowest free id from 1 until it lifts;
// the mouse events SDL makes up from fingers, and the fingers it makes up
// from the mouse, are dropped as duplicates), typed
// text and the editing keys become text and key records, window minimising
// and restoring become background and foreground, a closed window quit.
// Main thread only; positions in window points.
#pragma once

#include <vector>

#include "platform/input_event.h"

namespace zelko::platform {

// Drains SDL's event queue into out (appended). Needs SDL's video running.
void poll_sdl_events(std::vector<input_event>& out);

// Blocks until an event is queued or timeout_ms pass (a minimised window
// waits here instead of spinning).
void wait_sdl_events(int timeout_ms);

// Switches SDL's text input (and an input method's window) on or off: on
// while the engine shows the keyboard.
void set_sdl_text_input(bool on);

// Forgets the fingers down (tests).
void reset_sdl_fingers();

}  // namespace zelko::platform
