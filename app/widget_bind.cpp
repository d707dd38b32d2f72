// The main window as scripts see it.
#include "app/widget.h"
#include "foundation/scripting/registration.h"

namespace zelko::world {
namespace {

// Registers the script class widget with a creator, so scripts can construct it. Members declared
// on pWidgetBase are bound through base-class pointers (B), and destroyWindow is exposed under the
// script name destroy.
void bind_widget(script::registrar& r) {
  using B = sys::pWidgetBase;
  r.cls<widget>()
      .creator()
      .member<&widget::getContext>("getContext")
      .member<&widget::setContext>("setContext")
      .member<&B::create>("create")
      .member<&B::destroyWindow>("destroy")
      .member<&B::setTitle>("setTitle")
      .member<&B::setPosition>("setPosition")
      .member<&B::show>("show")
      .member<&B::getWidth>("getWidth")
      .member<&B::getHeight>("getHeight")
      .member<&B::enableResize>("enableResize")
      .member<&B::showSystemCursor>("showSystemCursor")
      .member<&B::showPhotoLibrary>("showPhotoLibrary")
      .member<&B::takePhoto>("takePhoto")
      .member<&B::saveScreen>("saveScreen")
      .member<&B::openAppPage>("openAppPage")
      .member<&B::setContentScale>("setContentScale")
      .member<&B::get_keyboard_height>("get_keyboard_height")
      .member<&B::get_keyboard_width>("get_keyboard_width");
}

}  // namespace
}  // namespace zelko::world

namespace zelko::sys {

// This file's registration slots; the subsystem's install function calls it.
void fill_widget_slots(script::script_api& api) {
  // bind_widget has internal linkage, so this call is the only way it leaves the file; the key is
  // the same class name the window hooks use to look up their script procedures.
  api.fill("zelko::world::widget", zelko::world::bind_widget);
}

}  // namespace zelko::sys
