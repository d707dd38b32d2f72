#include "particle/particle_install.h"

#include "foundation/scripting/registration.h"

namespace zelko {

// Defined beside the classes they register.
void fill_particle_system_slots(script::script_api& api);
void fill_s_particle_system_slots(script::script_api& api);

void install_particle(script::script_api& api) {
  fill_s_particle_system_slots(api);
  fill_particle_system_slots(api);
}

}  // namespace zelko
