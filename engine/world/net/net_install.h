// install_net: the network's script classes (sockets, packets, handlers, the game-server connection).
// The composition (app/composition.cpp) calls it once at start, on the main
// thread, before the script API is published.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko {

void install_net(script::script_api& api);

}  // namespace zelko
