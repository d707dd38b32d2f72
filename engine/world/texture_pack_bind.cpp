// The texture-pack manager as scripts see it: no creator; scripts reach the
// one manager through its static instance, without a share of ownership.
#include "foundation/scripting/registration.h"
#include "world/texture_pack.h"

namespace zelko::world {
namespace {

void bind_pTexturePackMgr(script::registrar& r) {
  using M = pTexturePackMgr;
  r.cls<M>()
      .static_fn<&M::instance>("instance")
      .member<&M::addTexturePack>("addTexturePack")
      .member<&M::getImgWidth>("getImgWidth")
      .member<&M::getImgHeight>("getImgHeight")
      .member<&M::reloadTexturePack>("reloadTexturePack");
}

}  // namespace
}  // namespace zelko::world

ZELKO_REGISTRATION_SLOT("zelko::world::pTexturePackMgr", zelko::world::bind_pTexturePackMgr)
