#include "foundation/scriptable.h"

#include "foundation/log.h"
#include "foundation/scripting/script_server.h"

namespace zelko::script {

void pScriptable::destroy() {
  if (destroyed) {
    // Reached again while the first destroy still runs (a destructor that
    // releases a handle to its own object): delete only once.
    log_message("crash", "pScriptable重复析构!!");
    return;
  }
  destroyed = true;
  if (owner) owner->release_object(this);
  delete this;
}

}  // namespace zelko::script
