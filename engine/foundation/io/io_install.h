// install_io: the file system's script classes (I/O server, HTTP downloader, update agent, the scripts' HTTP requests) and the HTTP file system behind "httpfs:" mounts.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::io {

void install_io(script::script_api& api);

}  // namespace zelko::io
