/*
 * Assembles the engine once. It builds the script API over a fixed list of registration slots,
 * lets each subsystem's install function fill its slots and wire itself, and then hands the API to
 * the engine context. Each slot pairs the registering module's name with the name of what it
 * publishes. The fill functions in other files address a slot by that second name, as in
 * "constants.touch_phase".
 */
#include "app/composition.h"

#include <iterator>

#include "app/app_install.h"
#include "app/shell/shell_install.h"
#include "foundation/engine_context.h"
#include "foundation/foundation_install.h"
#include "foundation/io/io_install.h"
#include "foundation/json/json_install.h"
#include "foundation/scripting/lua/lua_install.h"
#include "foundation/scripting/registration.h"
#include "foundation/scripting/scripting_install.h"
#include "gui/gui_install.h"
#include "particle/particle_install.h"
#include "physics/physics_install.h"
#include "render/render_install.h"
#include "world/map/map_install.h"
#include "world/net/net_install.h"
#include "world/world_install.h"

namespace zelko::sys {

namespace {

// The order in which the engine's API is published. Names of classes are
// their qualified script names; the others name a group of functions or
// constants. Keep it in the published order: scripts see bases before the
// classes that derive from them.
constexpr script::registration_slot kSlots[] = {
    // zelko::registerModule: the foundation.
    {"zelko", "zelko::math_init"},
    {"zelko", "zelko::pPoint"},
    {"zelko", "zelko::pPayment"},
    {"zelko", "zelko::pSound"},
    {"zelko", "zelko::pUpdateAgent"},
    {"zelko", "zelko::pBuffer"},
    {"zelko", "zelko::pConfig"},
    {"zelko", "zelko::pValue"},
    {"zelko", "zelko::io::pIOServer"},
    {"zelko", "zelko::io::pHttpDownloader"},
    {"zelko", "globals.scandir"},        // scandir
    {"zelko", "globals.math"},           // atanEx, sqrtf_neon
    {"zelko", "globals.time_log"},       // get_current_sec ... object_count_str
    {"zelko", "globals.curl"},           // pCurlEasyInit ... pCurlEasyCleanup
    {"zelko", "constants.curlopt"},      // CURLOPT_*
    {"zelko", "zelko.sound"},            // toggleMusic ... clearSoundData
    {"zelko", "zelko::hash"},
    {"zelko", "zelko::sys"},
    {"zelko", "zelko::pImageFile"},
    {"zelko", "zelko::io::psysio"},
    {"zelko", "zelko::regex::pRegex"},
    {"zelko", "zelko::pRandom"},
    {"zelko", "zelko::av::pAVCapture"},
    // zelko::sys::registerModule: touch input and the application base.
    {"zelko::sys", "constants.touch_phase"},
    {"zelko::sys", "zelko::pTouchPoint"},
    {"zelko::sys", "zelko::sys::pAppBase"},
    {"zelko::sys", "constants.modifier"},
    // zelko::world::registerModule: the engine's classes.
    {"zelko::world", "std::string"},
    {"zelko::world", "zelko::s_timer"},
    {"zelko::world", "zelko::nt_timer"},
    {"zelko::world", "zelko::render::pRenderServer"},
    {"zelko::world", "zelko::world::widget"},
    {"zelko::world", "zelko::socket"},
    {"zelko::world", "zelko::net_packet"},
    {"zelko::world", "zelko::kxg_content_handler"},
    {"zelko::world", "zelko::pRpcContentHandler"},
    {"zelko::world", "constants.code_page"},
    {"zelko::world", "zelko::kxg_protocol_handler"},
    {"zelko::world", "zelko::pRpcProtocolHandler"},
    {"zelko::world", "zelko::world::pContext"},
    {"zelko::world", "zelko::world::pEvent"},
    {"zelko::world", "constants.event"},
    {"zelko::world", "zelko::world::pEventListener"},
    {"zelko::world", "zelko::world::pEventHook"},
    {"zelko::world", "constants.anchor"},
    {"zelko::world", "zelko::world::pObject"},
    {"zelko::world", "zelko::world::pTexture"},
    {"zelko::world", "zelko::world::pTexturePackMgr"},
    {"zelko::world", "zelko::world::pApp"},
    {"zelko::world", "zelko::render::pFontMgr"},
    {"zelko::world", "zelko::world::pText"},
    {"zelko::world", "zelko::world::pSprite"},
    {"zelko::world", "zelko::world::pCursor"},
    {"zelko::world", "zelko::world::map_path"},  // what pScene.findPath returns
    {"zelko::world", "zelko::world::pScene"},
    {"zelko::world", "zelko::world::pWorld"},
    {"zelko::world", "zelko::world::pPicture"},
    {"zelko::world", "zelko::gui::pWindow"},
    {"zelko::world", "zelko::gui::pBatchWindow"},
    {"zelko::world", "zelko::gui::pCircleRectWindow"},
    {"zelko::world", "zelko::gui::pWebWindow"},
    {"zelko::world", "zelko::gui::pButton"},
    {"zelko::world", "zelko::gui::pCheckButton"},
    {"zelko::world", "zelko::gui::pEdit"},
    {"zelko::world", "zelko::gui::pProgress"},
    {"zelko::world", "zelko::gui::pCakeProgress"},
    {"zelko::world", "zelko::gui::pCutWnd"},
    {"zelko::world", "zelko::gui::pScratchWnd"},
    {"zelko::world", "zelko::gui::pCirclesWnd"},
    {"zelko::world", "zelko::gui::pGridCluster"},
    {"zelko::world", "zelko::gui::pBatchGridWindow"},
    {"zelko::world", "zelko::world::pAction"},
    {"zelko::world", "zelko::world::pNormalAction"},
    {"zelko::world", "zelko::world::pMoveAction"},
    {"zelko::world", "zelko::world::pAstarRunAction"},
    {"zelko::world", "zelko::world::pFollowAction"},
    {"zelko::world", "zelko::world::pRunActionBase"},
    {"zelko::world", "zelko::world::pRunPointAction"},
    {"zelko::world", "zelko::world::pRunAreaAction"},
    {"zelko::world", "zelko::world::pRunAreaFreeAction"},
    {"zelko::world", "zelko::pParticleSystem"},
    {"zelko::world", "zelko::world::pSParticleSystem"},
    {"zelko::world", "zelko::world::pArmatureChar"},
    {"zelko::world", "zelko::world::pArmatureEvent"},
    {"zelko::world", "zelko::world::pCharacter"},
    {"zelko::world", "zelko::world::pCharacter4"},
    {"zelko::world", "zelko::pClientSocket"},
    {"zelko::world", "globals.world"},       // kxlog, get_app, syswnd_save, atanEx
    {"zelko::world", "zelko::debug"},        // toggleDebug, getDebugFlag
    {"zelko::world", "constants.key_code"},  // PK_*
    // zelko::physics::registerModule.
    {"zelko::physics", "zelko::physics"},
    // zelko::os::registerModule.
    {"zelko::os", "os"},
};

}  // namespace

// On the first call it makes the API, runs the installs and stores the API in the engine context;
// every later call returns that same object without installing anything again.
const script::script_api& compose_engine() {
  // The API is a heap object held by a raw pointer and is never deleted here, so it outlives
  // static destruction and stays valid for the whole run.
  static script::script_api* api = nullptr;
  // The pointer is set before the installs run, so a call made from inside an install would get
  // the API back with only the earlier subsystems' slots filled.
  if (api) return *api;
  // The slots come from kSlots in table order, begin to end, so publishing follows the table and
  // not the order of the install calls below.
  api = new script::script_api({std::begin(kSlots), std::end(kSlots)});  // kept for the whole run

  // Every subsystem, in the order the engine starts them.
  install_foundation(*api);
  install_json(*api);
  io::install_io(*api);
  script::install_scripting(*api);
  script::install_lua(*api);
  render::install_render(*api);
  world::install_world(*api);
  install_net(*api);
  gui::install_gui(*api);
  install_particle(*api);
  world::install_map(*api);
  physics::install_physics(*api);
  install_app(*api);
  // Slots are filled by name, so an install late in this list can fill a slot early in the table:
  // the zelko::av::pAVCapture slot, which sits in the foundation's group, is filled by a function
  // of the zelko::shell namespace.
  shell::install_shell(*api);

  // This is stored only after every install has run, so anything that reads the API from the
  // engine context sees all slots filled.
  engine_context().setScriptApi(api);
  // The reference stays valid for the rest of the run, since the object is never freed.
  return *api;
}

}  // namespace zelko::sys
