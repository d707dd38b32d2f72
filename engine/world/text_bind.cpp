// The text node as scripts see it: constructible, its own members in their
// published order; setAlpha is bound as virtual so the text's override runs.
#include "foundation/scripting/registration.h"
#include "world/text.h"

namespace zelko::world {
namespace {

void bind_pText(script::registrar& r) {
  using T = pText;
  r.cls<T>()
      .creator()
      .member<&T::setText>("setText")
      .member<&T::getText>("getText")
      .member<&T::setFontSize>("setFontSize")
      .member<&T::setFontBold>("setFontBold")
      .member<&T::setFont>("setFont")
      .member<&T::getFontType>("getFontType")
      .member<&T::getFontSize>("getFontSize")
      .member<&T::getFontBold>("getFontBold")
      .member<&T::setShadowColor>("setShadowColor")
      .member<&T::getShadowColor>("getShadowColor")
      .member<&T::setStrokeColor>("setStrokeColor")
      .member<&T::getStrokeColor>("getStrokeColor")
      .member<&T::setAutoBreakLine>("setAutoBreakLine")
      .member<&T::isAutoBreakLine>("isAutoBreakLine")
      .member<&T::getEdgeDistance>("getEdgeDistance")
      .member<&T::setEdgeDistance>("setEdgeDistance")
      .member<&T::setWordSpace>("setWordSpace")
      .virtual_member<&T::setAlpha>("setAlpha")
      .member<&T::setPasswordMode>("setPasswordMode")
      .member<&T::setGradients>("setGradients");
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_text_slots(script::script_api& api) {
  api.fill("zelko::world::pText", zelko::world::bind_pText);
}

}  // namespace zelko::world
