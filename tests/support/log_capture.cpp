/*
 * Routes the engine's log output into a mutex-guarded list of lines for as long as the object
 * lives. The static sink appends each line it is handed, and lines() returns a copy taken under
 * the lock, so messages() and contains() search a snapshot that later log calls cannot change.
 */
#include "support/log_capture.h"

#include "foundation/log.h"

namespace zelko::test {

log_capture::log_capture() { log_set_sink(&log_capture::sink, this); }
log_capture::~log_capture() { log_set_sink(nullptr, nullptr); }

void log_capture::sink(const char* line, void* self) {
  auto* c = static_cast<log_capture*>(self);
  std::lock_guard<std::mutex> lock(c->mutex_);
  c->lines_.emplace_back(line);
}

std::vector<std::string> log_capture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> log_capture::messages(const std::string& tag) const {
  std::vector<std::string> out;
  for (const auto& l : lines()) {
    if (l.compare(0, tag.size() + 1, tag + "|") != 0) continue;
    // tag|HH:MM:SS|message
    size_t p = tag.size() + 1 + 9;
    // For tag "net" and the line "net|12:00:01|hi", p is 3 + 1 + 9 = 13, which gives "hi". A line
    // shorter than p yields an empty message.
    out.push_back(p <= l.size() ? l.substr(p) : std::string());
  }
  return out;
}

bool log_capture::contains(const std::string& text) const {
  for (const auto& l : lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

void log_capture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace zelko::test
