// The picture as scripts see it: no creator and none of the node's members;
// scripts receive pictures from the widgets' picture getters.
#include "foundation/scripting/registration.h"
#include "world/picture.h"

namespace zelko::world {
namespace {

void bind_pPicture(script::registrar& r) {
  using P = pPicture;
  r.cls<P>()
      .member<static_cast<void (P::*)(const char*)>(&P::setTexturePath)>("setTexturePath")
      .member<&P::getTexturePath>("getTexturePath")
      .member<&P::setAlphaTexturePath>("setAlphaTexturePath")
      .member<&P::lockTexture>("lockTexture")
      .member<&P::setHSVAdd>("setHSVAdd")
      .member<&P::setHSVMutiply>("setHSVMutiply")
      .member<&P::isXSplit>("isXSplit")
      .member<&P::isYSplit>("isYSplit")
      .member<&P::getSplitSize>("getSplitSize")
      .member<&P::setXSplit>("setXSplit")
      .member<&P::setYSplit>("setYSplit")
      .member<&P::setSplitSize>("setSplitSize")
      .member<&P::setAlpha>("setAlpha");
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_picture_slots(script::script_api& api) {
  api.fill("zelko::world::pPicture", zelko::world::bind_pPicture);
}

}  // namespace zelko::world
