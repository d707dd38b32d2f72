// The edit field as scripts see it.
#include "foundation/scripting/registration.h"
#include "gui/edit.h"

namespace zelko::gui {
namespace {

void bind_pEdit(script::registrar& r) {
  r.cls<pEdit>()
      .creator()
      .member<&pEdit::setFocus>("setFocus")
      .member<&pEdit::getFocusPicture>("getFocusPicture")
      .member<&pEdit::setMaxTxtLen>("setMaxTxtLen");
}

}  // namespace
}  // namespace zelko::gui

namespace zelko::gui {

// This file's registration slots; the subsystem's install function calls it.
void fill_edit_slots(script::script_api& api) {
  api.fill("zelko::gui::pEdit", zelko::gui::bind_pEdit);
}

}  // namespace zelko::gui
