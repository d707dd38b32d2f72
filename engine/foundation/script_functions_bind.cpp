// The foundation's global script functions (registered with the empty class
// name, so they are globals of the script state).
#include "foundation/script_functions.h"

#include "foundation/json/value.h"
#include "foundation/scripting/registration.h"

namespace {

void bind_scandir(zelko::script::registrar& r) { r.global<&zelko::scandir>("scandir"); }

void bind_time_log(zelko::script::registrar& r) {
  r.global<&zelko::get_current_sec>("get_current_sec")
      .global<&zelko::get_current_usec>("get_current_usec")
      .global<&zelko::makeTime>("makeTime")
      .global<&zelko::localTime>("localTime", true)
      .global<&zelko::consoleLog>("consoleLog")
      .global<&zelko::object_count_str>("object_count_str");
}

}  // namespace

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_script_functions_slots(script::script_api& api) {
  api.fill("globals.scandir", bind_scandir);
  api.fill("globals.time_log", bind_time_log);
}

}  // namespace zelko
