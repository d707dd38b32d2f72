/*
 * Fills the network's script registration slots by calling three fill functions, each defined
 * beside the classes it binds.
 */
#include "world/net/net_install.h"

#include "foundation/scripting/registration.h"

namespace zelko {

// Defined beside the classes they register.
void fill_phandlerimp_slots(script::script_api& api);
void fill_psocket_slots(script::script_api& api);
void fill_transport_slots(script::script_api& api);

void install_net(script::script_api& api) {
  fill_psocket_slots(api);
  fill_phandlerimp_slots(api);
  fill_transport_slots(api);
}

}  // namespace zelko
