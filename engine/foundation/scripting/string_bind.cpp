// std::string reaches scripts as a string; its class carries the destructor
// hook with which bound calls dispose of returned texts.
#include "foundation/scripting/registration.h"

namespace {

void bind_std_string(zelko::script::registrar& r) { r.cls<std::string>().dtor(); }

}  // namespace

namespace zelko::script {

// This file's registration slots; the subsystem's install function calls it.
void fill_string_slots(script::script_api& api) {
  api.fill("std::string", bind_std_string);
}

}  // namespace zelko::script
