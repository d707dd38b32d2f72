// The cut window as scripts see it.
#include "foundation/scripting/registration.h"
#include "gui/cut_window.h"

namespace zelko::gui {
namespace {

void bind_pCutWnd(script::registrar& r) {
  r.cls<pCutWnd>()
      .creator()
      .member<&pCutWnd::setTopLeftOffset>("setTopLeftOffset")
      .member<&pCutWnd::setTopRightOffset>("setTopRightOffset")
      .member<&pCutWnd::setBottomLeftOffset>("setBottomLeftOffset")
      .member<&pCutWnd::setBottomRightOffset>("setBottomRightOffset")
      .member<&pCutWnd::setImage>("setImage");
}

}  // namespace
}  // namespace zelko::gui

namespace zelko::gui {

// This file's registration slots; the subsystem's install function calls it.
void fill_cut_window_slots(script::script_api& api) {
  api.fill("zelko::gui::pCutWnd", zelko::gui::bind_pCutWnd);
}

}  // namespace zelko::gui
