/*
 * Implements pClient, the application object made by p_client_new. Its init mounts the
 * configuration, scripts and update folders, runs pApp::init, mounts the bundle, adds two font
 * faces, starts analytics, registers the script classes and runs the start script. The orientation
 * read from the configuration is kept in a file-level flag that isPortrait reports.
 * start_script_done_ makes any later init return false once the start script has run.
 * start_origin_ records where the start script's name came from, so the missing-file message can
 * say so.
 */
#include "app/client.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_files.h"
#include "foundation/config.h"
#include "foundation/io/fpath.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "foundation/scripting/registration.h"
#include "render/font_mgr.h"

namespace zelko::sys {

namespace {
bool g_portrait = false;
}

bool isPortrait() { return g_portrait; }

pAppBase* p_client_new() { return new pClient(); }

}  // namespace zelko::sys

using namespace zelko;

pClient::pClient() {
  log_file_path_ = pString("tmp/pClient.log");
  config_file_path_ = pString("etc:config.json");
}

bool pClient::init() {
  if (start_script_done_) return false;
  io::pIOServer* io = getIOServer();
  sys::mount_configuration(*io, *config_, config_file_path_.c_str());

  // Only the exact value "portrait" selects portrait; any other value, including a missing key,
  // means landscape.
  sys::g_portrait = std::string(config_->getConfigStr("global", "orientation", "landscape")) == "portrait";

  sys::mount_scripts(*io);
  console_print("mount script64\n");
  sys::mount_update_folders(*io);

  // The bundle is mounted only after pApp::init succeeds; a failed init leaves it unmounted and
  // skips everything below.
  if (!world::pApp::init()) return false;

  sys::mount_bundle(*io);

  std::string heiti = io->getFullPath("font:DroidSansFallback.ttf").c_str();
  font_mgr_->addFace("Heiti", heiti.c_str(), 0);
  // The "Droid" face uses kpfont.ttf only when "font" is "complex", which is the default;
  // otherwise it reuses the fallback font of "Heiti".
  bool complex = std::string(config_->getConfigStr("global", "font", "complex")) == "complex";
  std::string droid = io->getFullPath(complex ? "font:kpfont.ttf" : "font:DroidSansFallback.ttf").c_str();
  font_mgr_->addFace("Droid", droid.c_str(), 0);

  // The analytics key has no built-in value: without one configured the
  // service stays off.
  std::string key = config_->getConfigStr("global", "xv_key", "");
  std::string channel = config_->getConfigStr("global", "channel", "ios_appstore");
  set_application_id(key.c_str(), channel.c_str());

  if (script_server_) script::register_all(script_server_);

  static const char* const kDefaultStart = "script:xv/start.lua";
  const char* named = config_->getConfigStr("global", "start", kDefaultStart);
  std::string start = named;
  // A name the configuration did not give (missing, after a syntax error,
  // or no text) is the default, and the line about a missing file says so.
  if (std::getenv("global_start"))
    start_origin_ = "the environment variable global_start names it";
  else if (named == kDefaultStart)
    start_origin_ = std::string("the default: no \"start\" was read from ") + config_file_path_.c_str();
  else
    start_origin_ = std::string("\"start\" in ") + config_file_path_.c_str() + " names it";
  // ok is false when the file is missing, when there is no script server, or when the script fails
  // to run; start_script_done_ then stays false, so init can be tried again.
  bool ok = runScript(start.c_str());
  log_message("pApp", "run script: %d\nsuccess", ok ? 1 : 0);
  if (ok) start_script_done_ = true;
  return ok;
}

void pClient::onExit() {
  // The script's onExit runs before pApp::onExit deletes the script server that runs it.
  static script::proc_info* pi = script::detail::t_proc_info_impl("pClient", "onExit", &pClient::onExit);
  invoke_script(pi, nullptr);
  world::pApp::onExit();
}

bool pClient::runScript(const char* path) {
  pPtr<pBuffer> buffer = getIOServer()->open(path);
  if (!buffer) {
    log_message("pApp", "error: start script %s: no such file (%s)", path, start_origin_.c_str());
    return false;
  }
  if (!script_server_) return false;
  io::fpath vpath(path);
  return script_server_->run_script(buffer->getData(), vpath.full(), buffer->size());
}
