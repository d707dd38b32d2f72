// The data-driven particle effect as scripts see it.
#include "foundation/scripting/registration.h"
#include "particle/s_particle_system.h"

namespace zelko::world {
namespace {

void bind_pSParticleSystem(script::registrar& r) {
  r.cls<pSParticleSystem>().creator().member<&pSParticleSystem::loadConfig>("loadConfig");
}

}  // namespace
}  // namespace zelko::world

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_s_particle_system_slots(script::script_api& api) {
  api.fill("zelko::world::pSParticleSystem", zelko::world::bind_pSParticleSystem);
}

}  // namespace zelko
