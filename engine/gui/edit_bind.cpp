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

ZELKO_REGISTRATION_SLOT("zelko::gui::pEdit", zelko::gui::bind_pEdit)
