// The render server's two script calls; both run the host's override.
#include "foundation/scripting/registration.h"
#include "render/render_server.h"

namespace {

using zelko::render::pRenderServer;

void bind_pRenderServer(zelko::script::registrar& r) {
  r.cls<pRenderServer>()
      // The host only tests the value for null; scripts give 0, 1 or a boolean.
      .virtual_member<&pRenderServer::set_option>("set_option", zelko::script::keeps_values)
      .virtual_member<&pRenderServer::get_statistics>("get_statistics");
}

}  // namespace

namespace zelko::render {

// This file's registration slots; the subsystem's install function calls it.
void fill_render_server_slots(script::script_api& api) {
  api.fill("zelko::render::pRenderServer", bind_pRenderServer);
}

}  // namespace zelko::render
