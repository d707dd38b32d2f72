// The texture as scripts see it: no creator (scripts receive textures from
// loadTexture, sharing them with the texture table), three statics over the
// table and the lock switch.
#include "foundation/scripting/registration.h"
#include "world/texture.h"

namespace {

using zelko::world::pTexture;

void bind_pTexture(zelko::script::registrar& r) {
  r.cls<pTexture>()
      .static_fn<&pTexture::loadTexture>("loadTexture", true)
      .static_fn<&pTexture::clear>("clear")
      .static_fn<&pTexture::clearFileCache>("clearFileCache")
      .member<&pTexture::setLock>("setLock");
}

}  // namespace

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_texture_slots(script::script_api& api) {
  api.fill("zelko::world::pTexture", bind_pTexture);
}

}  // namespace zelko::world
