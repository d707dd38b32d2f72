// The event record, listeners and hooks as scripts see them. Events reach
// scripts only as callback arguments; a wrapper kept past its callback is
// emptied, so a late use is a script error.
#include "foundation/scripting/registration.h"
#include "world/event.h"
#include "world/object.h"

namespace zelko::world {
namespace {

void bind_pEvent(script::registrar& r) {
  using rec = sys::input_record;
  r.cls<pEvent>()
      .dtor()
      .property<&rec::type>("type")
      .property<&rec::code>("code")
      .property<&rec::x>("x")
      .property<&rec::y>("y")
      .property<&rec::z>("z")
      .property<&rec::dx>("dx")
      .property<&rec::dy>("dy")
      .property<&rec::ax>("ax")
      .property<&rec::ay>("ay")
      .property<&rec::key>("key")
      .property<&rec::ck_status>("ck_status")
      .property<&rec::touchCount>("touchCount")
      .property<&pEvent::target>("target", true)
      .property<&pEvent::src_event>("src_event")
      .property<&pEvent::bubble>("bubble")
      .property<&pEvent::pass>("pass")
      // Stored and handed back, never read through: scripts may keep a number.
      .property<&pEvent::param>("param", script::keeps_values)
      .member<&pEvent::getTouchPoint>("getTouchPoint");
}

void bind_pEventListener(script::registrar& r) {
  r.cls<pEventListener>().creator().member<&pEventListener::enable>("enable");
}

void bind_pEventHook(script::registrar& r) {
  r.cls<pEventHook>().creator().member<&pEventHook::addHookEvent>("addHookEvent");
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_event_slots(script::script_api& api) {
  api.fill("zelko::world::pEvent", zelko::world::bind_pEvent);
  api.fill("zelko::world::pEventListener", zelko::world::bind_pEventListener);
  api.fill("zelko::world::pEventHook", zelko::world::bind_pEventHook);
}

}  // namespace zelko::world
