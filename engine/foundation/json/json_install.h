// install_json: the JSON value's script class.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko {

void install_json(script::script_api& api);

}  // namespace zelko
