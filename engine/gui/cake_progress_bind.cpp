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

ZELKO_REGISTRATION_SLOT("zelko::gui::pCakeProgress", zelko::gui::bind_pCakeProgress)
