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

ZELKO_REGISTRATION_SLOT("zelko::pConfig", bind_pConfig)
