// install_gui: the widgets' script classes, and the name the debug overlay counts windows under.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::gui {

void install_gui(script::script_api& api);

}  // namespace zelko::gui
