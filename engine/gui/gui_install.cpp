/*
 * Runs each widget file's slot-filling function on the script API, so every widget class is
 * registered through one call. It then tells the debug overlay which type name to count windows
 * under.
 */
#include "gui/gui_install.h"

#include <typeinfo>

#include "foundation/scripting/registration.h"
#include "gui/window.h"
#include "world/render_debug.h"

namespace zelko::gui {

// Defined beside the classes they register.
void fill_button_slots(script::script_api& api);
void fill_cake_progress_slots(script::script_api& api);
void fill_circles_window_slots(script::script_api& api);
void fill_cut_window_slots(script::script_api& api);
void fill_edit_slots(script::script_api& api);
void fill_grid_window_slots(script::script_api& api);
void fill_progress_slots(script::script_api& api);
void fill_web_window_slots(script::script_api& api);
void fill_window_slots(script::script_api& api);

void install_gui(script::script_api& api) {
  fill_progress_slots(api);
  fill_window_slots(api);
  fill_cut_window_slots(api);
  fill_grid_window_slots(api);
  fill_circles_window_slots(api);
  fill_web_window_slots(api);
  fill_edit_slots(api);
  fill_cake_progress_slots(api);
  fill_button_slots(api);
  // typeid(pWindow).name() is the implementation's name for the base class. Objects of derived
  // window classes report their own names, not this one.
  debug::setWindowTypeName(typeid(pWindow).name());
}

}  // namespace zelko::gui
