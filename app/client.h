// The game's application object: the last layer of the application chain.
// Its init makes the mount table, loads the configuration, runs the engine's
// init, registers the font faces, starts analytics, publishes the script API
// and runs the start script. Made once by zelko::sys::p_client_new.
// Main thread only.
#pragma once

#include <string>

#include "app/app.h"

class pClient : public zelko::world::pApp {
 public:
  pClient();

  bool init() override;
  void onExit() override;

  // Runs a script file of the virtual file system; false when it is missing
  // or fails (the failure is reported through on_error).
  bool runScript(const char* path);
  bool isStartScriptDone() const { return start_script_done_; }

 private:
  bool start_script_done_ = false;
  // Where the start script's name came from (the configuration, the
  // environment or the default), for the line that says it is missing.
  std::string start_origin_;
};

namespace zelko::sys {
// Whether the configuration asks for the portrait design sizes; read by the
// main window.
bool isPortrait();
}  // namespace zelko::sys
