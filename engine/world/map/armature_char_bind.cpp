// The character node as scripts see it; scripts pass characters wherever
// the engine takes the character base.
#include "foundation/scripting/registration.h"
#include "world/map/action.h"
#include "world/map/armature_char.h"

namespace zelko::world {
namespace {

void bind_pArmatureChar(script::registrar& r) {
  using A = pArmatureChar;
  r.cls<A>()
      .creator()
      .casts_to<pCharBase>()
      .virtual_member<&A::load>("load")
      .virtual_member<&A::play>("play")
      .virtual_member<&A::resume>("resume")
      .virtual_member<&A::pause>("pause")
      .virtual_member<&A::isPlaying>("isPlaying")
      .virtual_member<&A::setTimeScale>("setTimeScale")
      .virtual_member<&A::setID>("setID")
      .virtual_member<&A::getID>("getID")
      .virtual_member<&A::setResid>("setResid")
      .virtual_member<&A::getResid>("getResid")
      .virtual_member<&A::setRunSpeed>("setRunSpeed")
      .virtual_member<&A::getRunSpeed>("getRunSpeed")
      .virtual_member<&A::setAttSpeed>("setAttSpeed")
      .virtual_member<&A::setAttScope>("setAttScope")
      .virtual_member<&A::setDirIndex>("setDirIndex")
      .virtual_member<&A::getDirIndex>("getDirIndex")
      .virtual_member<&A::setDirVector>("setDirVector")
      .virtual_member<&A::adjustDir>("adjustDir")
      .virtual_member<&A::doAction>("doAction")
      .virtual_member<&A::getAnimation>("getAnimation")
      .virtual_member<&A::isCovered>("isCovered")
      .member<&A::selfAdvanceTime>("selfAdvanceTime")
      .member<&A::setNameColor>("setNameColor")
      .member<&A::setNameSize>("setNameSize")
      .member<&A::setTitleColor>("setTitleColor")
      .member<&A::setName>("setName")
      .member<&A::isReadyFight>("isReadyFight")
      .member<&A::getAnimationNames>("getAnimationNames")
      .virtual_member<&A::setRadius>("setRadius")
      .virtual_member<&A::getRadius>("getRadius")
      .virtual_member<&A::isInAttackScope>("isInAttackScope")
      .member<&A::getArmatureDisplay>("getArmatureDisplay")
      .member<&A::getHeadPoint>("getHeadPoint")
      .virtual_member<&A::canHit>("canHit")
      .member<&A::setIsRider>("setIsRider")
      .virtual_member<&A::setGeneralFlag>("setGeneralFlag")
      .virtual_member<&A::setTexture>("setTexture")
      .member<&A::setBackAttackFlag>("setBackAttackFlag")
      .member<&A::getLastX>("getLastX")
      .member<&A::getLastY>("getLastY")
      .member<&A::setReflect>("setReflect")
      .static_fn<&A::resumeAll>("resumeAll")
      .static_fn<&A::pauseAll>("pauseAll");
}

// Events reach scripts as pEvent wrappers; a script that casts one to
// pArmatureEvent reads the texts only when the event really is one (any
// other event converts to null, which the property access reports).
void bind_pArmatureEvent(script::registrar& r) {
  r.cls<pArmatureEvent>()
      .property<&pArmatureEvent::eventName>("eventName")
      .property<&pArmatureEvent::eventType>("eventType")
      .member<&pArmatureEvent::isBoneFrameEvent>("isBoneFrameEvent");
  r.server()->register_class_cast("zelko::world::pEvent", "zelko::world::pArmatureEvent", [](void* p) -> void* {
    return dynamic_cast<pArmatureEvent*>(static_cast<pEvent*>(p));
  });
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_armature_char_slots(script::script_api& api) {
  api.fill("zelko::world::pArmatureChar", zelko::world::bind_pArmatureChar);
  api.fill("zelko::world::pArmatureEvent", zelko::world::bind_pArmatureEvent);
}

}  // namespace zelko::world
