// install_app: the application's script classes and constants (touch input, application base, main window, key codes, debug switches).
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::sys {

void install_app(script::script_api& api);

}  // namespace zelko::sys
