#include "foundation/json/json_install.h"

#include "foundation/scripting/registration.h"

namespace zelko {

// Defined beside the classes they register.
void fill_value_slots(script::script_api& api);

void install_json(script::script_api& api) {
  fill_value_slots(api);
}

}  // namespace zelko
