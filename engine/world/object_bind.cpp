// The scene-graph node as scripts see it: one data member and its member
// functions in their published order; the ones bound as virtual run the
// override of the node's own class.
#include "foundation/json/value.h"
#include "foundation/scripting/registration.h"
#include "world/object.h"
#include "world/world.h"

namespace zelko::world {
namespace {

// Registers the node's script surface on the registrar handed in; it runs only when the slot
// filled below is invoked, not at load time.
void bind_pObject(script::registrar& r) {
  using O = pObject;
  // The quoted strings, not the C++ member names, are what a script calls, so renaming a C++
  // member leaves its script name unchanged, and editing a string changes the script-visible name.
  // creator() lets scripts construct a node. casts_to lets a node be passed where a pEventHandler
  // is expected. Plain members such as getIntX and getIntWidth are bound non-virtually, but they
  // call the virtual getX and getWidth inside, so a subclass override still shapes what they
  // return.
  r.cls<O>()
      .creator()
      .casts_to<pEventHandler>()
      .property<&O::cursorMode>("cursorMode")
      .virtual_member<&O::className>("className")
      .virtual_member<&O::getParent>("getParent")
      .virtual_member<&O::setParent>("setParent")
      .virtual_member<&O::setZ>("setZ")
      .virtual_member<&O::setPosition>("setPosition")
      .virtual_member<&O::move>("move")
      .virtual_member<&O::getX>("getX")
      .virtual_member<&O::getY>("getY")
      .member<&O::getIntX>("getIntX")
      .member<&O::getIntY>("getIntY")
      .virtual_member<&O::getZ>("getZ")
      .virtual_member<&O::getCX>("getCX")
      .virtual_member<&O::getCY>("getCY")
      .member<&O::getSX>("getSX")
      .member<&O::getSY>("getSY")
      .virtual_member<&O::getKX>("getKX")
      .virtual_member<&O::getKY>("getKY")
      .member<&O::getAlignX>("getAlignX")
      .member<&O::getAlignY>("getAlignY")
      .member<&O::setAlignX>("setAlignX")
      .member<&O::setAlignY>("setAlignY")
      .member<&O::getRX>("getRX")
      .member<&O::getRY>("getRY")
      .member<&O::setRX>("setRX")
      .member<&O::setRY>("setRY")
      .member<&O::getOffsetX>("getOffsetX")
      .member<&O::getOffsetY>("getOffsetY")
      .member<&O::setOffsetX>("setOffsetX")
      .member<&O::setOffsetY>("setOffsetY")
      .member<&O::setKeyPoint>("setKeyPoint")
      .member<&O::getRenderLayer>("getRenderLayer")
      .member<&O::getSelfRenderLayer>("getSelfRenderLayer")
      .member<&O::setRenderLayer>("setRenderLayer")
      .member<&O::setSize>("setSize")
      .virtual_member<&O::setColor>("setColor")
      .virtual_member<&O::getColor>("getColor")
      .member<&O::setHSVAdd>("setHSVAdd")
      .member<&O::setHSVMutiply>("setHSVMutiply")
      .member<&O::setHSVMutiplyRecursion>("setHSVMutiplyRecursion")
      .virtual_member<&O::getHSVMul>("getHSVMul", true)
      .member<&O::enableDrag>("enableDrag")
      .member<&O::canDrag>("canDrag")
      .virtual_member<&O::setRot>("setRot")
      .member<&O::getRot>("getRot")
      .virtual_member<&O::setAlpha>("setAlpha")
      .virtual_member<&O::getAlpha>("getAlpha")
      .virtual_member<&O::setScale>("setScale")
      .virtual_member<&O::setSkew>("setSkew")
      .virtual_member<&O::getWidth>("getWidth")
      .member<&O::getIntWidth>("getIntWidth")
      .virtual_member<&O::getHeight>("getHeight")
      .member<&O::getIntHeight>("getIntHeight")
      .virtual_member<&O::addListener>("addListener")
      .virtual_member<&O::removeListener>("removeListener")
      .virtual_member<&O::show>("show")
      .virtual_member<&O::isShow>("isShow")
      .virtual_member<&O::isSelfShow>("isSelfShow")
      .virtual_member<&O::isChildShow>("isChildShow")
      .virtual_member<&O::showChild>("showChild")
      .virtual_member<&O::showSelf>("showSelf")
      .virtual_member<&O::clearChild>("clearChild")
      .member<&O::getWorld>("getWorld")
      .member<&O::getName>("getName")
      .member<&O::setName>("setName")
      .virtual_member<&O::enableEvent>("enableEvent")
      .member<&O::enableEventSelf>("enableEventSelf")
      .member<&O::isEnableEvent>("isEnableEvent")
      .member<&O::handleKeyboard>("handleKeyboard")
      .virtual_member<&O::addChild>("addChild")
      .virtual_member<&O::delChild>("delChild")
      .member<&O::childrenCount>("childrenCount")
      .member<&O::firstChild>("firstChild", true)
      .member<&O::nextChild>("nextChild", true)
      .member<&O::bringTop>("bringTop")
      .member<&O::getLocalCoord>("getLocalCoord", true)
      .member<&O::getWorldCoord>("getWorldCoord", true)
      .virtual_member<&O::setClipDraw>("setClipDraw")
      .member<&O::setRenderEffect>("setRenderEffect")
      .virtual_member<&O::update>("update")
      .virtual_member<&O::netUpdate>("netUpdate")
      .member<&O::setNetUpdate>("setNetUpdate")
      .member<&O::setCoverBox>("setCoverBox")
      .virtual_member<&O::setAlphaRecursion>("setAlphaRecursion");
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_object_slots(script::script_api& api) {
  // The slot is keyed by the fully qualified class name as a string. The same binder serves every
  // call, so filling the slot more than once only re-registers the same list.
  api.fill("zelko::world::pObject", zelko::world::bind_pObject);
}

}  // namespace zelko::world
