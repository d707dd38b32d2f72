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

ZELKO_REGISTRATION_SLOT("zelko::gui::pCutWnd", zelko::gui::bind_pCutWnd)
