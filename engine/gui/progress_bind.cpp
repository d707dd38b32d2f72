// The progress bar as scripts see it.
#include "foundation/scripting/registration.h"
#include "gui/progress.h"

namespace zelko::gui {
namespace {

void bind_pProgress(script::registrar& r) {
  using P = pProgress;
  r.cls<P>()
      .creator()
      .member<&P::setPercent>("setPercent")
      .member<&P::getPercent>("getPercent")
      .member<&P::setVirPercent>("setVirPercent")
      .member<&P::setPicture>("setPicture")
      .member<&P::setOverPicture>("setOverPicture")
      .member<&P::setFillColor>("setFillColor")
      .member<&P::getSelfPicture>("getSelfPicture")
      .member<&P::getFillPicture>("getFillPicture")
      .member<&P::getVirPicture>("getVirPicture")
      .member<&P::getOverPicture>("getOverPicture")
      .member<&P::setFillGapX>("setFillGapX")
      .member<&P::setFillGapY>("setFillGapY")
      .member<&P::setVertical>("setVertical");
}

}  // namespace
}  // namespace zelko::gui

namespace zelko::gui {

// This file's registration slots; the subsystem's install function calls it.
void fill_progress_slots(script::script_api& api) {
  api.fill("zelko::gui::pProgress", zelko::gui::bind_pProgress);
}

}  // namespace zelko::gui
