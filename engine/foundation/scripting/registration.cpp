#include "foundation/scripting/registration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "foundation/log.h"

namespace zelko::script {

namespace {

// The order in which the engine's API is published. Names of classes are
// their qualified script names; the others name a group of functions or
// constants. Keep it in the published order: scripts see bases before the
// classes that derive from them.
constexpr registration_slot kSlots[] = {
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

std::map<std::string, slot_fn>& filled() {
  static std::map<std::string, slot_fn> m;
  return m;
}

slot_observer g_observer = nullptr;
void* g_observer_context = nullptr;

[[noreturn]] void slot_crash(const char* what, const char* name) {
  log_message("CRASH", "registration slot %s: %s", what, name);
  console_print("registration slot %s: %s\n", what, name);
  std::abort();
}

}  // namespace

const std::vector<registration_slot>& registration_slots() {
  static const std::vector<registration_slot> v(std::begin(kSlots), std::end(kSlots));
  return v;
}

slot_filler::slot_filler(const char* name, slot_fn fn) {
  bool known = false;
  for (const registration_slot& s : kSlots) known = known || std::strcmp(s.name, name) == 0;
  if (!known) slot_crash("not in the registration order", name);
  if (!fn) slot_crash("filled with nothing", name);
  if (!filled().emplace(name, fn).second) slot_crash("filled twice", name);
}

slot_fn slot_function(const char* name) {
  auto it = filled().find(name);
  return it == filled().end() ? nullptr : it->second;
}

void set_slot_observer(slot_observer observer, void* context) {
  g_observer = observer;
  g_observer_context = context;
}

void run_registration_group(const char* group, pScriptServer* server) {
  registrar r(server);
  for (const registration_slot& s : kSlots) {
    if (std::strcmp(s.group, group) != 0) continue;
    slot_fn fn = slot_function(s.name);
    if (!fn) continue;
    if (g_observer) g_observer(s.name, true, g_observer_context);
    fn(r);
    if (g_observer) g_observer(s.name, false, g_observer_context);
  }
}

void register_all(pScriptServer* server) {
  zelko::registerModule(server);
  zelko::sys::registerModule(server);
  zelko::world::registerModule(server);
  zelko::physics::registerModule(server);
  zelko::os::registerModule(server);
}

}  // namespace zelko::script

namespace zelko {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko", server);
}
}  // namespace zelko
namespace zelko::sys {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko::sys", server);
}
}  // namespace zelko::sys
namespace zelko::world {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko::world", server);
}
}  // namespace zelko::world
namespace zelko::physics {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko::physics", server);
}
}  // namespace zelko::physics
namespace zelko::os {
void registerModule(script::pScriptServer* server) {
  script::run_registration_group("zelko::os", server);
}
}  // namespace zelko::os
