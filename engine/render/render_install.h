// install_render: the render server's and the font manager's script classes.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::render {

void install_render(script::script_api& api);

}  // namespace zelko::render
