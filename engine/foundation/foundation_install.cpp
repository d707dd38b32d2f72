/*
 * Calls each foundation fill function on one script API, each adding its named registration slots.
 * The foundation's own slots, math start-up among them, go in first.
 */
#include "foundation/foundation_install.h"

#include "foundation/scripting/registration.h"

namespace zelko {

// Defined beside the classes they register.
void fill_config_slots(script::script_api& api);
void fill_foundation_slots(script::script_api& api);
void fill_image_file_slots(script::script_api& api);
void fill_script_functions_slots(script::script_api& api);
void fill_timer_slots(script::script_api& api);

void install_foundation(script::script_api& api) {
  fill_foundation_slots(api);
  fill_timer_slots(api);
  fill_script_functions_slots(api);
  fill_image_file_slots(api);
  fill_config_slots(api);
}

}  // namespace zelko
