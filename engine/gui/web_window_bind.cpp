// The web window as scripts see it.
#include "foundation/scripting/registration.h"
#include "gui/web_window.h"

namespace zelko::gui {
namespace {

void bind_pWebWindow(script::registrar& r) {
  r.cls<pWebWindow>()
      .creator()
      .member<&pWebWindow::setWorldSize>("setWorldSize")
      .member<&pWebWindow::loadUrl>("loadUrl");
}

}  // namespace
}  // namespace zelko::gui

ZELKO_REGISTRATION_SLOT("zelko::gui::pWebWindow", zelko::gui::bind_pWebWindow)
