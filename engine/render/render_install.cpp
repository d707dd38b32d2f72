#include "render/render_install.h"

#include "foundation/scripting/registration.h"

namespace zelko::render {

// Defined beside the classes they register.
void fill_font_mgr_slots(script::script_api& api);
void fill_render_server_slots(script::script_api& api);

void install_render(script::script_api& api) {
  fill_render_server_slots(api);
  fill_font_mgr_slots(api);
}

}  // namespace zelko::render
