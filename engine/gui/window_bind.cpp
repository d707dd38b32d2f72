// The windows as scripts see them. Text and picture controls reach scripts
// as the controls' own wrappers, without a share: the window keeps them.
#include "foundation/scripting/registration.h"
#include "gui/window.h"

namespace zelko::gui {
namespace {

void bind_pWindow(script::registrar& r) {
  r.cls<pWindow>()
      .creator()
      .virtual_member<&pWindow::enable>("enable")
      .virtual_member<&pWindow::getTextControl>("getTextControl")
      .virtual_member<&pWindow::getPictureControl>("getPictureControl")
      .virtual_member<&pWindow::getText>("getText")
      .member<&pWindow::setAlphaWindow>("setAlphaWindow");
}

void bind_pBatchWindow(script::registrar& r) {
  r.cls<pBatchWindow>()
      .creator()
      .member<&pBatchWindow::setImage>("setImage")
      .member<&pBatchWindow::setRootNode>("setRootNode")
      .member<&pBatchWindow::getTexturePath>("getTexturePath")
      .virtual_member<&pWindow::getText>("getText")
      .member<&pBatchWindow::setTextureSampleOffset>("setTextureSampleOffset")
      .member<&pBatchWindow::setVertextOffset>("setVertextOffset");
}

void bind_pCircleRectWindow(script::registrar& r) { r.cls<pCircleRectWindow>().creator(); }

}  // namespace
}  // namespace zelko::gui

namespace zelko::gui {

// This file's registration slots; the subsystem's install function calls it.
void fill_window_slots(script::script_api& api) {
  api.fill("zelko::gui::pWindow", zelko::gui::bind_pWindow);
  api.fill("zelko::gui::pBatchWindow", zelko::gui::bind_pBatchWindow);
  api.fill("zelko::gui::pCircleRectWindow", zelko::gui::bind_pCircleRectWindow);
}

}  // namespace zelko::gui
