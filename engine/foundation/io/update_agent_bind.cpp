// zelko::pUpdateAgent for the scripts: no creator; the one agent comes from
// the static "instance".
#include "foundation/io/update_agent.h"
#include "foundation/json/value.h"
#include "foundation/scripting/registration.h"

namespace {

// Gives scripts the agent's members under the same names as the C++ methods, so a script call maps
// straight onto the member it names; renaming a method here changes what scripts must call.
void bind_update_agent(zelko::script::registrar& r) {
  using zelko::pUpdateAgent;
  // Only members and the static instance are registered, with no constructor. getExpireInfo alone
  // passes an extra true flag, so a change to its registration should keep that argument.
  r.cls<pUpdateAgent>()
      .member<&pUpdateAgent::checkUpdate>("checkUpdate")
      .member<&pUpdateAgent::getExpireInfo>("getExpireInfo", true)
      .member<&pUpdateAgent::updateFile>("updateFile")
      .member<&pUpdateAgent::updateFileListJson>("updateFileListJson")
      .member<&pUpdateAgent::updateDone>("updateDone")
      .member<&pUpdateAgent::getClientVersion>("getClientVersion")
      .member<&pUpdateAgent::getNewestVersion>("getNewestVersion")
      .member<&pUpdateAgent::getPatchSize>("getPatchSize")
      .member<&pUpdateAgent::getDownloadSize>("getDownloadSize")
      .member<&pUpdateAgent::getSplitPkgInfo>("getSplitPkgInfo")
      .member<&pUpdateAgent::hasSplitPackageDownload>("hasSplitPackageDownload")
      .member<&pUpdateAgent::requestSplitPackage>("requestSplitPackage")
      .member<&pUpdateAgent::downloadSplitPackage>("downloadSplitPackage")
      .member<&pUpdateAgent::checkSplitPkg>("checkSplitPkg")
      .member<&pUpdateAgent::isSplitPkg>("isSplitPkg")
      .static_fn<&pUpdateAgent::instance>("instance");
}

}  // namespace

namespace zelko::io {

// This file's registration slots; the subsystem's install function calls it.
void fill_update_agent_slots(script::script_api& api) {
  // bind_update_agent is handed over as a callback for the slot keyed by this text, not run here;
  // the key must match the name scripts use for the class.
  api.fill("zelko::pUpdateAgent", bind_update_agent);
}

}  // namespace zelko::io
