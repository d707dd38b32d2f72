// The two script timer classes: scripts construct them, activate them in
// ticks and receive "on_tick".
#include "foundation/scripting/registration.h"
#include "foundation/timer.h"

namespace {

using zelko::nt_timer;
using zelko::s_timer;

void bind_s_timer(zelko::script::registrar& r) {
  r.cls<s_timer>()
      .creator()
      .member<&s_timer::activate>("activate")
      .member<&s_timer::deactivate>("deactivate");
}

void bind_nt_timer(zelko::script::registrar& r) {
  r.cls<nt_timer>()
      .creator()
      .member<&nt_timer::activate>("activate")
      .member<&nt_timer::deactivate>("deactivate")
      .virtual_member<&nt_timer::setNormalMode>("setNormalMode")
      .static_fn<&nt_timer::dispatch>("dispatch")
      .static_fn<&nt_timer::reset>("reset");
}

}  // namespace

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_timer_slots(script::script_api& api) {
  api.fill("zelko::s_timer", bind_s_timer);
  api.fill("zelko::nt_timer", bind_nt_timer);
}

}  // namespace zelko
