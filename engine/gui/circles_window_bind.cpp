// The scratch and circles windows as scripts see them.
#include "foundation/scripting/registration.h"
#include "gui/circles_window.h"

namespace zelko::gui {
namespace {

void bind_pScratchWnd(script::registrar& r) {
  r.cls<pScratchWnd>()
      .creator()
      .member<&pScratchWnd::initScratch>("initScratch")
      .member<&pScratchWnd::getScratchPercent>("getScratchPercent");
}

void bind_pCirclesWnd(script::registrar& r) {
  using C = pCirclesWnd;
  r.cls<C>()
      .creator()
      .member<&C::initialize>("initialize")
      .member<&C::addCircle>("addCircle")
      .member<&C::changeCircle>("changeCircle")
      .member<&C::saveChange>("saveChange")
      .virtual_member<&world::pObject::setColor>("setColor");
}

}  // namespace
}  // namespace zelko::gui

namespace zelko::gui {

// This file's registration slots; the subsystem's install function calls it.
void fill_circles_window_slots(script::script_api& api) {
  api.fill("zelko::gui::pScratchWnd", zelko::gui::bind_pScratchWnd);
  api.fill("zelko::gui::pCirclesWnd", zelko::gui::bind_pCirclesWnd);
}

}  // namespace zelko::gui
