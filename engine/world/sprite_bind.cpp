// The sprite and the cursor as scripts see them: both constructible;
// setTexture runs the object's own override and setKeyPoint is the node's.
#include "foundation/scripting/registration.h"
#include "world/sprite.h"

namespace zelko::world {
namespace {

void bind_pSprite(script::registrar& r) {
  using S = pSprite;
  r.cls<S>()
      .creator()
      .virtual_member<&S::setTexture>("setTexture")
      .member<&S::getTexturePath>("getTexturePath")
      .member<&S::play>("play")
      .member<&S::setSpeed>("setSpeed")
      .member<&S::getSpeed>("getSpeed")
      .member<&pObject::setKeyPoint>("setKeyPoint")
      .member<&S::setHeadPoint>("setHeadPoint")
      .member<&S::getHeadX>("getHeadX")
      .member<&S::getHeadY>("getHeadY")
      .member<&S::setFrame>("setFrame")
      .member<&S::getFrameCount>("getFrameCount")
      .member<&S::getCurrentFrame>("getCurrentFrame")
      .member<&S::pause>("pause")
      .member<&S::isPause>("isPause")
      .member<&S::setResourceKeyPoint>("setResourceKeyPoint")
      .member<&S::getResourceKX>("getResourceKX")
      .member<&S::getResourceKY>("getResourceKY");
}

void bind_pCursor(script::registrar& r) {
  r.cls<pCursor>()
      .creator()
      .property<&pCursor::mode>("mode")
      .member<&pCursor::set_mode>("set_mode");
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_sprite_slots(script::script_api& api) {
  api.fill("zelko::world::pSprite", zelko::world::bind_pSprite);
  api.fill("zelko::world::pCursor", zelko::world::bind_pCursor);
}

}  // namespace zelko::world
