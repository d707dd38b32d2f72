// install_particle: the particle systems' script classes.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko {

void install_particle(script::script_api& api);

}  // namespace zelko
