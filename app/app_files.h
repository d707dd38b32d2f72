// The application's mount table and configuration, built the same way by the
// application's init and by the script host (zelko-lua), so that a script
// finds the same files under either.
//
// The bundle and Documents folders must be set (platform/paths.h) first.
// Main thread only.
#pragma once

namespace zelko {
class pConfig;
}
namespace zelko::io {
class pIOServer;
}

namespace zelko::sys {

// "tmp" (the Documents folder's tmp), "etc" (downloaded, then the bundle's),
// then loads the configuration file at config_path into config.
void mount_configuration(io::pIOServer& io, pConfig& config, const char* config_path);
// The system font folders, then "script" (downloaded scripts, then the
// bundle's script database).
void mount_scripts(io::pIOServer& io);
// The download folders of fonts and shaders.
void mount_update_folders(io::pIOServer& io);
// The bundle's own folders and databases: "", "shader", "font", "config".
void mount_bundle(io::pIOServer& io);

}  // namespace zelko::sys
