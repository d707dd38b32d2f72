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

ZELKO_REGISTRATION_SLOT("zelko::world::pSParticleSystem", zelko::world::bind_pSParticleSystem)
