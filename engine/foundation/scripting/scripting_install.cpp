#include "foundation/scripting/scripting_install.h"

#include "foundation/scripting/registration.h"

namespace zelko::script {

// Defined beside the classes they register.
void fill_string_slots(script::script_api& api);

void install_scripting(script::script_api& api) {
  fill_string_slots(api);
}

}  // namespace zelko::script
