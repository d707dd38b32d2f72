// std::string reaches scripts as a string; its class carries the destructor
// hook with which bound calls dispose of returned texts.
#include "foundation/scripting/registration.h"

namespace {

void bind_std_string(zelko::script::registrar& r) { r.cls<std::string>().dtor(); }

}  // namespace

ZELKO_REGISTRATION_SLOT("std::string", bind_std_string)
