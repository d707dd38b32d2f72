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

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_texture_pack_slots(script::script_api& api) {
  api.fill("zelko::world::pTexturePackMgr", zelko::world::bind_pTexturePackMgr);
}

}  // namespace zelko::world
