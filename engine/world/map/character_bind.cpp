// The frame-sprite characters as scripts see them.
#include "foundation/scripting/registration.h"
#include "world/map/action.h"
#include "world/map/character.h"

namespace zelko::world {
namespace {

void bind_pCharacter(script::registrar& r) {
  using C = pCharacter;
  r.cls<C>()
      .creator()
      .casts_to<pCharBase>()
      .virtual_member<&C::play>("play")
      .virtual_member<&C::setResid>("setResid")
      .virtual_member<&C::setDirIndex>("setDirIndex")
      .virtual_member<&C::setTimeScale>("setTimeScale")
      .virtual_member<&C::showSelf>("showSelf")
      .virtual_member<&C::setAlpha>("setAlpha")
      .member<&C::setFrame>("setFrame")
      .virtual_member<&C::getFrameCount>("getFrameCount")
      .virtual_member<&C::doAction>("doAction");
}

void bind_pCharacter4(script::registrar& r) {
  using C = pCharacter4;
  r.cls<C>()
      .creator()
      .casts_to<pCharBase>()
      .virtual_member<&C::play>("play")
      .virtual_member<&C::setResid>("setResid")
      .virtual_member<&C::setDirIndex>("setDirIndex")
      .virtual_member<&C::setTimeScale>("setTimeScale")
      .virtual_member<&C::showSelf>("showSelf")
      .virtual_member<&C::setAlpha>("setAlpha")
      .member<&C::setDefaultAnimation>("setDefaultAnimation");
}

}  // namespace
}  // namespace zelko::world

ZELKO_REGISTRATION_SLOT("zelko::world::pCharacter", zelko::world::bind_pCharacter)
ZELKO_REGISTRATION_SLOT("zelko::world::pCharacter4", zelko::world::bind_pCharacter4)
