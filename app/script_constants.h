// The constant groups the application's registrations publish to the
// scripts, in their registration order: touch phases and key modifiers (the
// application base's registration), code pages, event types and codes,
// anchors and key codes (the world registration). Names keep "::" where the
// constant lives in a script table (zelko.et_mouse); the others are globals.
#pragma once

#include <cstdint>
#include <span>

namespace zelko {

struct script_constant {
  const char* name;
  int32_t value;
};

// zelko::TOUCH_PHASE_*; no enumeration name.
std::span<const script_constant> touch_phase_constants();
// zelko::ecks_*: the status byte's key and button flags; no enumeration name.
std::span<const script_constant> modifier_constants();
// zelko::code_page_*; enumeration name "zelko::code_page".
std::span<const script_constant> code_page_constants();
constexpr const char* code_page_enum_name = "zelko::code_page";
// zelko::et_* and zelko::ec_*; no enumeration name.
std::span<const script_constant> event_constants();
// ALIGN_*; globals, no enumeration name.
std::span<const script_constant> anchor_constants();
// PK_*: the SDL 2 key codes under their own prefix; globals.
std::span<const script_constant> key_code_constants();

}  // namespace zelko
