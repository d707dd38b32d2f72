// Collects the engine's log lines while in scope.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zelko::test {

class log_capture {
 public:
  log_capture();
  ~log_capture();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  std::vector<std::string> lines() const;
  // The message part of each line (after "tag|HH:MM:SS|"), with its tag.
  std::vector<std::string> messages(const std::string& tag) const;
  bool contains(const std::string& text) const;
  void clear();

 private:
  static void sink(const char* line, void* self);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace zelko::test
