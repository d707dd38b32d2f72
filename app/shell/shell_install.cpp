/*
 * Registers the shell's script binding slots for capture, payment, system functions and sound with
 * the script API, then installs the sound, widget-sound and SDK hooks.
 */
#include "app/shell/shell_install.h"

#include "app/shell/sdk_interface.h"
#include "app/shell/sound.h"
#include "foundation/scripting/registration.h"

namespace zelko::shell {

// Defined beside the classes they register.
void fill_av_capture_slots(script::script_api& api);
void fill_payment_slots(script::script_api& api);
void fill_sound_slots(script::script_api& api);
void fill_sys_functions_slots(script::script_api& api);

// The slot fills only add bindings to api, while the three install calls after them set the hooks.
void install_shell(script::script_api& api) {
  fill_av_capture_slots(api);
  fill_payment_slots(api);
  fill_sys_functions_slots(api);
  fill_sound_slots(api);
  install_sound_hooks();
  install_widget_sounds();
  sdk::install_sdk_hooks();
}

}  // namespace zelko::shell
