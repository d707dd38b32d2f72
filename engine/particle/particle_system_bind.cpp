// The fixed particle-engine node as scripts see it.
#include "foundation/scripting/registration.h"
#include "particle/particle_system.h"

namespace zelko {
namespace {

void bind_pParticleSystem(script::registrar& r) {
  r.cls<pParticleSystem>().creator().member<&pParticleSystem::setImage>("setImage");
}

}  // namespace
}  // namespace zelko

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_particle_system_slots(script::script_api& api) {
  api.fill("zelko::pParticleSystem", zelko::bind_pParticleSystem);
}

}  // namespace zelko
