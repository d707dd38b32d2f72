// install_scripting: the script host's own class (std::string).
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::script {

void install_scripting(script::script_api& api);

}  // namespace zelko::script
