// install_shell: the shell's script classes (payment, sound, capture, system functions) and its hooks: the application's way to the sound manager and the SDK bridge, the widgets' way to their sounds.
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::shell {

void install_shell(script::script_api& api);

}  // namespace zelko::shell
