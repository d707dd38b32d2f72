// A small script host (script_handler) for zelko-lua and the tests, until
// the application takes the role over.
//
// open_script asks the opener first, when one is set (the seam through
// which the I/O server's "script:" mount serves scripts), then looks the name
// up in each script folder given to add_folder, in order (a bundle's
// "script" folder, the engine's default scripts, the running script's
// folder). Names with "..", a leading "/" or a backslash are refused and
// logged. on_error keeps each report and writes it to standard error.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/scripting/script_server.h"

namespace zelko::script {

class file_script_host : public script_handler {
 public:
  using opener = std::function<pPtr<pBuffer>(const char* name)>;

  void add_folder(const std::string& folder) { folders_.push_back(folder); }
  void set_opener(opener fn) { opener_ = std::move(fn); }
  // Whether reports are also written to standard error (default true).
  void set_echo(bool echo) { echo_ = echo; }

  void on_error(const char* report) override;
  pPtr<pBuffer> open_script(const char* name) override;

  const std::vector<std::string>& reports() const { return reports_; }
  void clear_reports() { reports_.clear(); }

  // Reads a whole host file; empty handle when it cannot be read.
  static pPtr<pBuffer> read_file(const std::string& path);

 private:
  std::vector<std::string> folders_;
  opener opener_;
  std::vector<std::string> reports_;
  bool echo_ = true;
};

}  // namespace zelko::script
