// pConfig for scripts: no creator; scripts reach the application's
// configuration through the application base.
#include "foundation/config.h"
#include "foundation/scripting/registration.h"

namespace {

using zelko::pConfig;

void bind_pConfig(zelko::script::registrar& r) {
  r.cls<pConfig>()
      .member<&pConfig::getConfigInt>("getConfigInt")
      .member<&pConfig::setConfigInt>("setConfigInt")
      .member<&pConfig::getConfigStr>("getConfigStr")
      .member<&pConfig::setConfigStr>("setConfigStr");
}

}  // namespace

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_config_slots(script::script_api& api) {
  api.fill("zelko::pConfig", bind_pConfig);
}

}  // namespace zelko
