// The frame-sprite characters as scripts see them.
#include "foundation/scripting/registration.h"
#include "world/map/action.h"
#include "world/map/character.h"

namespace zelko::world {
namespace {

// The overrides both classes publish under their own names, in order.
template <class C>
script::class_registrar<C> bind_overrides(script::registrar& r) {
  auto c = r.cls<C>();
  c.creator()
      .template casts_to<pCharBase>()
      .template virtual_member<&C::play>("play")
      .template virtual_member<&C::setResid>("setResid")
      .template virtual_member<&C::setDirIndex>("setDirIndex")
      .template virtual_member<&C::setTimeScale>("setTimeScale")
      .template virtual_member<&C::showSelf>("showSelf")
      .template virtual_member<&C::setAlpha>("setAlpha");
  return c;
}

void bind_pCharacter(script::registrar& r) {
  using C = pCharacter;
  bind_overrides<C>(r)
      .member<&C::setFrame>("setFrame")
      .virtual_member<&C::getFrameCount>("getFrameCount")
      .virtual_member<&C::doAction>("doAction");
}

void bind_pCharacter4(script::registrar& r) {
  bind_overrides<pCharacter4>(r).member<&pCharacter4::setDefaultAnimation>("setDefaultAnimation");
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_character_slots(script::script_api& api) {
  api.fill("zelko::world::pCharacter", zelko::world::bind_pCharacter);
  api.fill("zelko::world::pCharacter4", zelko::world::bind_pCharacter4);
}

}  // namespace zelko::world
