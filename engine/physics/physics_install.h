// install_physics: the physics functions and classes.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::physics {

void install_physics(script::script_api& api);

}  // namespace zelko::physics
