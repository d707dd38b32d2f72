// The context and the world as scripts see them.
#include "foundation/scripting/registration.h"
#include "world/world.h"

namespace zelko::world {
namespace {

// Scripts can create a context and reach its root. "focus" goes through focusHandler, which casts
// the handler to a node. Hooks are added and removed per code they list.
void bind_pContext(script::registrar& r) {
  r.cls<pContext>()
      .creator()
      .member<&pContext::getRoot>("getRoot")
      .member<&pContext::focusHandler>("focus")
      .member<&pContext::addHook>("addHook")
      .member<&pContext::delHook>("delHook");
}

// The cursor property is bound with true as its second argument, as the event's target property
// is; the rest are plain member calls.
void bind_pWorld(script::registrar& r) {
  r.cls<pWorld>()
      .creator()
      .property<&pWorld::cursor>("cursor", true)
      .member<&pWorld::setID>("setID")
      .member<&pWorld::getID>("getID")
      .member<&pWorld::getUIRoot>("getUIRoot")
      .member<&pWorld::getSceneRoot>("getSceneRoot")
      .member<&pWorld::getGameSocket>("getGameSocket")
      .member<&pWorld::clearTextureCache>("clearTextureCache")
      .member<&pWorld::pauseScene>("pauseScene")
      .member<&pWorld::unloadAllTexture>("unloadAllTexture")
      .member<&pWorld::refreshAllText>("refreshAllText");
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_context_slots(script::script_api& api) {
  // Each slot is filled under the fully qualified class name that its binder registers.
  api.fill("zelko::world::pContext", zelko::world::bind_pContext);
  api.fill("zelko::world::pWorld", zelko::world::bind_pWorld);
}

}  // namespace zelko::world
