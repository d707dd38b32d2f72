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

ZELKO_REGISTRATION_SLOT("zelko::pParticleSystem", zelko::bind_pParticleSystem)
