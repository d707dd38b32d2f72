// Where the application's two file-system roots are: the bundle's read-only
// resource folder ("bundle:") and the per-user Documents folder ("appdoc:").
// The program sets them from its command line at start; tests point them at
// temporary folders. Paths are plain platform paths without a trailing "/".
// Safe from any thread (the values are copied out under a mutex).
#pragma once

#include <string>

namespace zelko::platform {

// The bundle folder; "." until set.
std::string bundle_path();
// The Documents folder; until set, $XDG_DATA_HOME/zelko/Documents (or
// $HOME/.local/share/zelko/Documents). Not created here.
std::string documents_path();

void set_bundle_path(const std::string& path);
void set_documents_path(const std::string& path);

}  // namespace zelko::platform
