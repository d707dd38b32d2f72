// install_world: the world's script classes, and the world textures that image fonts (render) draw from.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::world {

void install_world(script::script_api& api);

}  // namespace zelko::world
