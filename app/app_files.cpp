/*
 * Builds the application's virtual file system mounts. Each function adds folders under a prefix,
 * with mountUpdate for a download folder and mount for a bundle or system location.
 */
#include "app/app_files.h"

#include <string>

#include "foundation/config.h"
#include "foundation/io/io_server.h"
#include "platform/font_folders.h"

namespace zelko::sys {

void mount_configuration(io::pIOServer& io, pConfig& config, const char* config_path) {
  io.mount("tmp", "appdoc:tmp");
  io.mountUpdate("etc", "etc");
  io.mount("etc", "bundle:etc");
  // The configuration gets the I/O server before load, so a path such as "etc:config.json"
  // resolves through the "etc" mounts added just above.
  config.setIOServer(&io);
  config.load(config_path);
}

void mount_scripts(io::pIOServer& io) {
  // The system font folders (Debian's font packages on this platform).
  for (const std::string& folder : platform::system_font_folders()) io.mount("font", folder.c_str());
  io.mountUpdate("script", "home/script");
  io.mount("script", "bundle:home/script64.pdb");
}

void mount_update_folders(io::pIOServer& io) {
  io.mountUpdate("font", "resource/font");
  io.mountUpdate("shader", "home/shader");
}

void mount_bundle(io::pIOServer& io) {
  io.mount("", "bundle:");
  io.mount("shader", "bundle:home/shader.pdb");
  io.mount("font", "bundle:resource/font");
  io.mount("config", "bundle:config");
}

}  // namespace zelko::sys
