#include "app/app_install.h"

#include "foundation/scripting/registration.h"

namespace zelko::sys {

// Defined beside the classes they register.
void fill_app_slots(script::script_api& api);
void fill_constants_slots(script::script_api& api);
void fill_widget_slots(script::script_api& api);

void install_app(script::script_api& api) {
  fill_constants_slots(api);
  fill_widget_slots(api);
  fill_app_slots(api);
}

}  // namespace zelko::sys
