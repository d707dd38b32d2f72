// The application base (zelko::sys::registerModule), and in the world
// registration the application class and the global functions.
#include <cstddef>

#include "app/app.h"
#include "app/widget_base.h"
#include "foundation/config.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"
#include "foundation/math.h"
#include "foundation/scripting/registration.h"
#include "render/font_mgr.h"
#include "render/render_server.h"

namespace zelko {
namespace {

// A null text from a script is logged as an empty line instead of being passed to the formatter.
void kxlog(const char* text) { log_message("script", "%s", text ? text : ""); }
world::pApp* get_app() { return world::pApp::instance(); }
// Always reports success and does not touch the widget.
bool syswnd_save(world::widget*) { return true; }

void bind_pAppBase(script::registrar& r) {
  using sys::pAppBase;
  r.cls<pAppBase>()
      .member<&pAppBase::getRenderServer>("getRenderServer")
      .member<&pAppBase::getConfig>("getConfig")
      .member<&pAppBase::getCurrentFrame>("getCurrentFrame")
      .member<&pAppBase::setGameSpeedUp>("setGameSpeedUp")
      .member<&pAppBase::loginSuccess>("loginSuccess")
      .member<&pAppBase::registerSuccess>("registerSuccess");
}

// exit and setAlphaBetaLocale are virtual in pAppBase, so a script call through these bindings
// reaches the most derived override, such as the one that switches text word mode.
void bind_pApp(script::registrar& r) {
  using world::pApp;
  r.cls<pApp>()
      .static_fn<&pApp::instance>("instance")
      .virtual_member<&pApp::exit>("exit")
      .member<&pApp::getRenderServer>("getRenderServer")
      .member<&pApp::getIOServer>("getIOServer")
      .member<&pApp::getPlatform>("getPlatform")
      .member<&pApp::getFontmanager>("getFontmanager")
      .member<&pApp::setFpsScale>("setFpsScale")
      .member<&pApp::get_files_dir>("get_files_dir")
      .member<&pApp::setRenderInterval>("setRenderInterval")
      .virtual_member<&pApp::setAlphaBetaLocale>("setAlphaBetaLocale");
}

// atanEx comes from foundation/math.h; the other three are the helpers defined above.
void bind_world_globals(script::registrar& r) {
  r.global<&kxlog>("kxlog").global<&get_app>("get_app").global<&syswnd_save>("syswnd_save").global<&atanEx>(
      "atanEx");
}

}  // namespace
}  // namespace zelko

namespace zelko::sys {

// This file's registration slots; the subsystem's install function calls it.
void fill_app_slots(script::script_api& api) {
  // Each slot is keyed by a class name or by "globals.world"; install_app fills these after the
  // constant and widget slots.
  api.fill("zelko::sys::pAppBase", zelko::bind_pAppBase);
  api.fill("zelko::world::pApp", zelko::bind_pApp);
  api.fill("globals.world", zelko::bind_world_globals);
}

}  // namespace zelko::sys
