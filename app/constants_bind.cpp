// The application's constant groups, the touch-point record and the
// zelko.debug table, each in its registration slot.
#include <span>

#include "world/render_debug.h"
#include "app/script_constants.h"
#include "app/touch_point.h"
#include "foundation/scripting/registration.h"

namespace zelko {
namespace {

// Registers every constant of a group in the group's order, each under its own name and value.
// enum_name goes to every constant, and the null default marks a group published without an
// enumeration name.
void constants(script::registrar& r, std::span<const script_constant> group,
               const char* enum_name = nullptr) {
  for (const auto& c : group) r.constant(c.name, c.value, enum_name);
}

void bind_touch_phases(script::registrar& r) { constants(r, touch_phase_constants()); }
void bind_modifiers(script::registrar& r) { constants(r, modifier_constants()); }
// The code pages are the only group given an enumeration name.
void bind_code_pages(script::registrar& r) { constants(r, code_page_constants(), code_page_enum_name); }
void bind_events(script::registrar& r) { constants(r, event_constants()); }
void bind_anchors(script::registrar& r) { constants(r, anchor_constants()); }
void bind_key_codes(script::registrar& r) { constants(r, key_code_constants()); }

void bind_pTouchPoint(script::registrar& r) {
  // Each property is published under its field's own name, so a script reads point.tapCount for
  // pTouchPoint::tapCount.
  r.cls<pTouchPoint>()
      .property<&pTouchPoint::x>("x")
      .property<&pTouchPoint::y>("y")
      .property<&pTouchPoint::ax>("ax")
      .property<&pTouchPoint::ay>("ay")
      .property<&pTouchPoint::dx>("dx")
      .property<&pTouchPoint::dy>("dy")
      .property<&pTouchPoint::tapCount>("tapCount")
      .property<&pTouchPoint::phase>("phase");
}

void bind_debug(script::registrar& r) {
  // Both functions are published under the table zelko::debug, which is also the name of the slot
  // this binder fills.
  r.static_fn<&debug::toggleDebug>("zelko::debug", "toggleDebug")
      .static_fn<&debug::getDebugFlag>("zelko::debug", "getDebugFlag");
}

}  // namespace
}  // namespace zelko

namespace zelko::sys {

// This file's registration slots; the subsystem's install function calls it.
void fill_constants_slots(script::script_api& api) {
  // Each name matches a slot in the composition's table, where these slots sit among the class
  // slots of two modules, zelko::sys and zelko::world.
  api.fill("constants.touch_phase", zelko::bind_touch_phases);
  api.fill("zelko::pTouchPoint", zelko::bind_pTouchPoint);
  api.fill("constants.modifier", zelko::bind_modifiers);
  api.fill("constants.code_page", zelko::bind_code_pages);
  api.fill("constants.event", zelko::bind_events);
  api.fill("constants.anchor", zelko::bind_anchors);
  api.fill("zelko::debug", zelko::bind_debug);
  api.fill("constants.key_code", zelko::bind_key_codes);
}

}  // namespace zelko::sys
