// The render server's two script calls; both run the host's override.
#include "foundation/scripting/registration.h"
#include "render/render_server.h"

namespace {

using zelko::render::pRenderServer;

void bind_pRenderServer(zelko::script::registrar& r) {
  r.cls<pRenderServer>()
      .virtual_member<&pRenderServer::set_option>("set_option")
      .virtual_member<&pRenderServer::get_statistics>("get_statistics");
}

}  // namespace

ZELKO_REGISTRATION_SLOT("zelko::render::pRenderServer", bind_pRenderServer)
