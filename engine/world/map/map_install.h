// install_map: the map's script classes (scene, actions, characters), the scene the world makes as its scene root, and the name the debug overlay counts characters under.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::world {

void install_map(script::script_api& api);

}  // namespace zelko::world
