// The actions as scripts see them.
#include "foundation/scripting/registration.h"
#include "world/map/action.h"
#include "world/map/char_base.h"
#include "world/map/movctrl.h"
#include "world/map/scene.h"

namespace zelko::world {
namespace {

// No creator is registered here, unlike the action classes below.
void bind_pAction(script::registrar& r) { r.cls<pAction>(); }

// Scripts create the action, then call setup, which returns a bool, before handing it to a
// character.
void bind_pNormalAction(script::registrar& r) {
  r.cls<pNormalAction>().creator().member<&pNormalAction::setup>("setup");
}

// Besides setup, scripts can set the line-up distance and a destination node on this action.
void bind_pMoveAction(script::registrar& r) {
  r.cls<pMoveAction>()
      .creator()
      .member<&pMoveAction::setup>("setup")
      .member<&pMoveAction::set_distance>("set_distance")
      .member<&pMoveAction::set_dest_object>("set_dest_object");
}

void bind_pAstarRunAction(script::registrar& r) {
  r.cls<pAstarRunAction>().creator().member<&pAstarRunAction::setup>("setup");
}

void bind_pFollowAction(script::registrar& r) {
  r.cls<pFollowAction>()
      .creator()
      .member<&pFollowAction::setup>("setup")
      .member<&pFollowAction::set_distance>("set_distance");
}

// Registered without a creator; its setup is exposed through the classes below.
void bind_pRunActionBase(script::registrar& r) { r.cls<pRunActionBase>(); }

// The base class's setup is bound under this class's name, next to its own destination setter.
void bind_pRunPointAction(script::registrar& r) {
  r.cls<pRunPointAction>()
      .creator()
      .member<&pRunActionBase::setup>("setup")
      .member<&pRunPointAction::setDestPoint>("setDestPoint");
}

// Uses the same base setup as the point action, plus its own destination and range members.
void bind_pRunAreaAction(script::registrar& r) {
  r.cls<pRunAreaAction>()
      .creator()
      .member<&pRunActionBase::setup>("setup")
      .member<&pRunAreaAction::setDestObj>("setDestObj")
      .member<&pRunAreaAction::isOutOfRange>("isOutOfRange");
}

// Only a creator, with no members of its own bound here.
void bind_pRunAreaFreeAction(script::registrar& r) { r.cls<pRunAreaFreeAction>().creator(); }

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_action_slots(script::script_api& api) {
  // Each call pairs a fully qualified class name with the function that binds that class.
  api.fill("zelko::world::pAction", zelko::world::bind_pAction);
  api.fill("zelko::world::pNormalAction", zelko::world::bind_pNormalAction);
  api.fill("zelko::world::pMoveAction", zelko::world::bind_pMoveAction);
  api.fill("zelko::world::pAstarRunAction", zelko::world::bind_pAstarRunAction);
  api.fill("zelko::world::pFollowAction", zelko::world::bind_pFollowAction);
  api.fill("zelko::world::pRunActionBase", zelko::world::bind_pRunActionBase);
  api.fill("zelko::world::pRunPointAction", zelko::world::bind_pRunPointAction);
  api.fill("zelko::world::pRunAreaAction", zelko::world::bind_pRunAreaAction);
  api.fill("zelko::world::pRunAreaFreeAction", zelko::world::bind_pRunAreaFreeAction);
}

}  // namespace zelko::world
