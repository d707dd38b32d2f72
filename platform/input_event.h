// The platform's input record: what the shell receives from the window system
// (SDL events) or from a replay file, before it becomes an engine event.
// Plain value type; main thread only.
#pragma once

#include <string>

namespace zelko::platform {

enum class input_kind {
  touch,       // finger down, moved, up or cancelled
  text,        // typed text, UTF-8
  key,         // an editing key (backspace, enter)
  background,  // the application goes to the background
  foreground,  // the application comes back
  memory_low,  // the system asks for memory
  quit,        // the user or the system ends the run
};

enum class touch_phase { down, move, up, cancel };
enum class edit_key { backspace, enter };

struct input_event {
  input_kind kind = input_kind::quit;
  touch_phase phase = touch_phase::down;  // touch only
  int id = 0;                             // touch only: finger id
  float x = 0, y = 0;                     // touch only: screen points
  std::string text;                       // text only
  edit_key key = edit_key::enter;         // key only
};

}  // namespace zelko::platform
