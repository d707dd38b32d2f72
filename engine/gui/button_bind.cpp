// The buttons as scripts see them.
#include "foundation/scripting/registration.h"
#include "gui/button.h"

namespace zelko::gui {
namespace {

// Registers pButton for scripts with a creator and its image, picture-control and sound accessors,
// each under the name of its C++ member.
void bind_pButton(script::registrar& r) {
  using B = pButton;
  r.cls<B>()
      .creator()
      .member<&B::setClickDownImage>("setClickDownImage")
      .member<&B::getClickDownImage>("getClickDownImage")
      .member<&B::getClickDownPictureControl>("getClickDownPictureControl")
      .member<&B::setDisableImage>("setDisableImage")
      .member<&B::getDisableImage>("getDisableImage")
      .member<&B::getDisablePictureControl>("getDisablePictureControl")
      .member<&B::enableSound>("enableSound")
      .member<&B::setSound>("setSound")
      .member<&B::getSound>("getSound");
}

// Registers pCheckButton's own members (group, checked state, checked image); setCheck takes the
// flag and whether to notify.
void bind_pCheckButton(script::registrar& r) {
  using C = pCheckButton;
  r.cls<C>()
      .creator()
      .member<&C::setGroup>("setGroup")
      .member<&C::getGroup>("getGroup")
      .member<&C::setCheck>("setCheck")
      .member<&C::isChecked>("isChecked")
      .member<&C::setCheckedImage>("setCheckedImage")
      .member<&C::getCheckedImage>("getCheckedImage")
      .member<&C::getCheckedPictureControl>("getCheckedPictureControl");
}

}  // namespace
}  // namespace zelko::gui

namespace zelko::gui {

// This file's registration slots; the subsystem's install function calls it.
void fill_button_slots(script::script_api& api) {
  // Each slot is keyed by the class's qualified C++ name and filled with its bind function.
  api.fill("zelko::gui::pButton", zelko::gui::bind_pButton);
  api.fill("zelko::gui::pCheckButton", zelko::gui::bind_pCheckButton);
}

}  // namespace zelko::gui
