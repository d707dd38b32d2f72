// install_lua: the Lua server's module os.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::script {

void install_lua(script::script_api& api);

}  // namespace zelko::script
