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

namespace zelko::gui {

// This file's registration slots; the subsystem's install function calls it.
void fill_web_window_slots(script::script_api& api) {
  api.fill("zelko::gui::pWebWindow", zelko::gui::bind_pWebWindow);
}

}  // namespace zelko::gui
