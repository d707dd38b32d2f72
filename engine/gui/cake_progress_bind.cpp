// The pie progress as scripts see it.
#include "foundation/scripting/registration.h"
#include "gui/cake_progress.h"

namespace zelko::gui {
namespace {

void bind_pCakeProgress(script::registrar& r) {
  r.cls<pCakeProgress>()
      .creator()
      .member<&pCakeProgress::setAngle>("setAngle")
      .member<&pCakeProgress::setStartAngle>("setStartAngle")
      .member<&pCakeProgress::setImage>("setImage");
}

}  // namespace
}  // namespace zelko::gui

namespace zelko::gui {

// This file's registration slots; the subsystem's install function calls it.
void fill_cake_progress_slots(script::script_api& api) {
  api.fill("zelko::gui::pCakeProgress", zelko::gui::bind_pCakeProgress);
}

}  // namespace zelko::gui
