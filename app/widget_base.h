// The platform half of the main window, as far as the application's frame
// step needs it: the main-window singleton (null until a script creates the
// window), its per-step hook and its present through the window flipper.
// The main window's own behaviour (create, design size, events) derives from
// this class. Main thread only.
#pragma once

#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko::render {
class render_window_fliper;
}

namespace zelko::sys {

class pWidgetBase : public script::pScriptable {
 public:
  // Records the object as the main window; the destructor clears it.
  pWidgetBase();
  ~pWidgetBase() override;

  // The main window, or null while none exists.
  static pWidgetBase* instance();

  // One logic step of the window's world (dt in seconds).
  virtual void step(float dt);
  // Shows the frame through the flipper; nothing without one.
  virtual void present();

  render::render_window_fliper* getFliper() const { return fliper_.get(); }
  void setFliper(render::render_window_fliper* fliper);

 protected:
  pPtr<render::render_window_fliper> fliper_;
};

}  // namespace zelko::sys

namespace zelko::world {
// The main window's script class (its members come with the main window).
class widget;
}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::widget, void)
