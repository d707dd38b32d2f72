// Input replay files: one event a line, applied at the start of the given
// refresh (0-based):
//   R touch down|move|up|cancel ID X Y   (screen points; IDs are fingers)
//   R text UTF-8...                      (the rest of the line, spaces kept)
//   R key backspace|enter
//   R background | R foreground | R memory_low | R quit
// "#" starts a comment; blank lines are skipped. A malformed line makes the
// whole file fail with "line N: reason", so a typo never replays silently.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input_event.h"

namespace zelko::platform {

class input_replay {
 public:
  // Parses text; false with error() set on the first bad line.
  bool parse(const std::string& text);
  // Reads and parses a host file; false (with error()) when unreadable.
  bool load(const std::string& path);
  const std::string& error() const { return error_; }

  // Events due at the start of refresh n, in file order, with any earlier
  // ones not taken yet. Refreshes are asked for in increasing order.
  std::vector<input_event> take(int64_t refresh);
  bool empty() const { return next_ >= events_.size(); }
  size_t size() const { return events_.size(); }

 private:
  struct timed {
    int64_t refresh;
    input_event event;
  };
  std::vector<timed> events_;
  size_t next_ = 0;
  std::string error_;
};

}  // namespace zelko::platform
