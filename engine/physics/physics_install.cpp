#include "physics/physics_install.h"

#include "foundation/scripting/registration.h"

namespace zelko::physics {

// Defined beside the classes they register.
void fill_physics_slots(script::script_api& api);

void install_physics(script::script_api& api) {
  fill_physics_slots(api);
}

}  // namespace zelko::physics
