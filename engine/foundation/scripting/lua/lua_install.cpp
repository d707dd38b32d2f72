#include "foundation/scripting/lua/lua_install.h"

#include "foundation/scripting/registration.h"

namespace zelko::script {

// Defined beside the classes they register.
void fill_os_slots(script::script_api& api);

void install_lua(script::script_api& api) {
  fill_os_slots(api);
}

}  // namespace zelko::script
