// install_foundation: the foundation's script API: math, points, buffers, regex, random, hashes, timers, the configuration, image files and the script functions.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko {

void install_foundation(script::script_api& api);

}  // namespace zelko
