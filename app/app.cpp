#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/logic_interval.h"
#include "app/shell_hooks.h"
#include "app/widget_base.h"
#include "armature/armature_factory.h"
#include "foundation/codec/ddscodec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/io/loader.h"
#include "foundation/io/script_http.h"
#include "foundation/io/update_agent.h"
#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "foundation/text.h"
#include "foundation/timer.h"
#include "particle/particle_system.h"
#include "particle/s_particle_system.h"
#include "platform/analytics.h"
#include "render/font_mgr.h"
#include "render/render_server.h"
#include "world/object.h"
#include "world/render_debug.h"
#include "world/map/map_block.h"
#include "world/text.h"
#include "world/texture.h"
#include "world/texture_pack.h"
#include "world/world.h"

namespace zelko::world {

namespace {

pApp* g_app = nullptr;

// The script methods of the hooks, each described once.
template <auto Fn>
script::proc_info* hook_info(const char* name) {
  static script::proc_info* pi = script::detail::t_proc_info_impl("pApp", name, Fn);
  return pi;
}


// Login texts come from the channel's account service (tokens, account ids):
// logs show only whether each one is there.
std::string masked(const char* s) { return platform::mask_secret(s); }

}  // namespace

void stop_loader() {
  if (!engine_context().loaderRunning()) return;
  engine_context().setLoaderRunning(false);
  // Whatever ends the run (a script's os.exit too), the sounds still
  // decoding on the workers give up, so stopping them waits for no decode,
  // and sound bytes handed back while the loader stops open no audio device
  // only for it to be closed again at once.
  if (sys::pSoundHooks* sound = sys::sound_hooks()) sound->stopPlayers();
  al_exit();
}

pApp::pApp() : io_server_(new io::pIOServer()) {  // it puts itself in the engine context
  g_app = this;
  log_message("pApp", "pApp init: create mgr");
}

pApp::~pApp() {
  if (g_app == this) g_app = nullptr;
}

pApp* pApp::instance() { return g_app; }

io::pIOServer* pApp::getIOServer() { return io_server_.get(); }

bool pApp::init() {
  if (init_done_) return false;
  sys::pAppBase::init();

  char fingerprint[160];
  std::snprintf(fingerprint, sizeof fingerprint, "GCC %d.%d.%d %s (%.20s, %.9s)", __GNUC__,
                __GNUC_MINOR__, __GNUC_PATCHLEVEL__, "unknown", __DATE__, __TIME__);
  log_message("pApp", "build fingerprint: %s", fingerprint);

  timer::init_wheel();
  nttimer::init_wheels();
  render::freeimage_codec::registerCodecs();
  render::dds_codec::registerCodec();
  font_mgr_ = new render::pFontMgr(render_server_);

  log_message("pApp", "pApp init: create script host");
  script_server_ = script::create_script_server("lua");
  if (script_server_) script_server_->init(this);

  if (sys::pSoundHooks* sound = sys::sound_hooks()) sound->reset();
  pParticleSystem::setupStepping();
  world::pSParticleSystem::setLogicIntervalSource(&get_logic_interval);

  log_message("pApp", "pApp init: start asynload");
  // Nothing of the game loads without the loader's threads.
  if (!al_init(5)) {
    log_message("pApp", "pApp init: the loader did not start; the game cannot load anything");
    return false;
  }
  engine_context().setLoaderRunning(true);
  // Whatever ends the process (a script's os.exit, the close of the game)
  // stops the loader's threads first, before the globals they use go.
  static bool exit_hook = (std::atexit([] { stop_loader(); }), true);
  (void)exit_hook;

  init_done_ = true;
  return true;
}

void pApp::onExit() {
  init_done_ = false;
  stop_loader();
  // With the loader stopped no transfer runs: free the scripts' HTTP handle
  // and drop what the update agent still holds.
  pCurlEasyCleanup();
  pUpdateAgent::shutdown();
  render::freeimage_codec::unregisterCodecs();
  render::dds_codec::unregisterCodec();
  if (sys::pSoundHooks* sound = sys::sound_hooks()) sound->release();
  pParticleSystem::shutdownParticles();
  world::pSParticleSystem::setLogicIntervalSource(nullptr);
  // Every texture load has come back: drop the texture packs, the armature
  // factory's skeletons and atlases with their textures, and the texture
  // table while the render server that holds the textures' GL objects still
  // exists.
  pTexturePackMgr::destroyInstance();
  armature::pArmatureFactory::releaseAll();
  pTexture::clear();
  // Map blocks hold render textures too.
  pMapBlock::clearRegistry();
  pWorld::destroyInstance();
  pObject::flushReleaseList();
  timer::release_wheel();
  nttimer::release_wheels();
  delete font_mgr_;
  font_mgr_ = nullptr;
  delete script_server_;
  script_server_ = nullptr;
  // Nodes the scripts held go with the script server.
  pObject::flushReleaseList();
  sys::pAppBase::onExit();
}

bool pApp::update(float dt) {
  timer::dispatch();
  nttimer::dispatch_frame();
  al_update();
  if (sys::pSoundHooks* sound = sys::sound_hooks()) sound->tick(engine_context().currentFrame());
  bool result = sys::pAppBase::update(dt);
  debug::updateOverlay(engine_context().currentFrame(), script_server_);
  // Nodes removed during the step go now, after everything that ran in it.
  pObject::flushReleaseList();
  return result;
}

bool pApp::netUpdate(int elapsed) {
  invoke_script(hook_info<&pApp::netUpdate>("netUpdate"), nullptr, elapsed);
  return true;
}

void pApp::onEnterForeground() {
  sys::pAppBase::onEnterForeground();
  invoke_script(hook_info<&pApp::onEnterForeground>("onEnterForeground"), nullptr);
}

void pApp::onEnterBackground() {
  sys::pAppBase::onEnterBackground();
  invoke_script(hook_info<&pApp::onEnterBackground>("onEnterBackground"), nullptr);
}

void pApp::onMemoryLow() {
  log_message("pApp", "on low memory");
  if (pWorld* world = engine_context().world()) {
    world->clearTextureCache();
    world->clearTextCache();
  }
  invoke_script(hook_info<&pApp::onMemoryLow>("onMemoryLow"), nullptr);
}

void pApp::onPause() { invoke_script(hook_info<&pApp::onPause>("onPause"), nullptr); }
void pApp::onResume() { invoke_script(hook_info<&pApp::onResume>("onResume"), nullptr); }
void pApp::onStart() { invoke_script(hook_info<&pApp::onStart>("onStart"), nullptr); }
void pApp::onStop() { invoke_script(hook_info<&pApp::onStop>("onStop"), nullptr); }

void pApp::onSDKLogin(bool ok, const char* t1, const char* t2, const char* t3, const char* t4,
                      const char* t5, const char* t6, const char* device) {
  log_message("pApp", "------------ onSDKLogin %d %s %s %s %s %s %s [%s]--------------", ok ? 1 : 0,
              or_empty(t1), masked(t2).c_str(), masked(t3).c_str(), masked(t4).c_str(),
              masked(t5).c_str(), masked(t6).c_str(), or_empty(device));
  invoke_script(hook_info<&pApp::onSDKLogin>("onSDKLogin"), nullptr, ok, t1, t2, t3, t4, t5, t6,
                device);
}

void pApp::onShowSDKLoginWindow() {
  invoke_script(hook_info<&pApp::onShowSDKLoginWindow>("onShowSDKLoginWindow"), nullptr);
}

void pApp::onSDKPayOrderFinish(bool ok, const char* order_id, const char* product_id) {
  log_message("pApp", "------------ onSDKPayOrderFinish %d %s %s --------------", ok ? 1 : 0,
              or_empty(order_id), or_empty(product_id));
  invoke_script(hook_info<&pApp::onSDKPayOrderFinish>("onSDKPayOrderFinish"), nullptr, ok,
                order_id, product_id);
}

void pApp::onGoogleplayPaySuccess(const char* a, const char* b, const char* c, const char* d) {
  log_message("pApp", "----------- onGoogleplayPaySuccess %s --------------", or_empty(a));
  invoke_script(hook_info<&pApp::onGoogleplayPaySuccess>("onGoogleplayPaySuccess"), nullptr, a, b,
                c, d);
}

void pApp::onMycardPaySuccess(const char* a, const char* b) {
  log_message("pApp", "----------- onMycardPaySuccess %s %s --------------", or_empty(a), or_empty(b));
  invoke_script(hook_info<&pApp::onMycardPaySuccess>("onMycardPaySuccess"), nullptr, a, b);
}

void pApp::onMolPaySuccess(const char* a, const char* b) {
  log_message("pApp", "----------- onMolPaySuccess %s %s --------------", or_empty(a), or_empty(b));
  invoke_script(hook_info<&pApp::onMolPaySuccess>("onMolPaySuccess"), nullptr, a, b);
}

void pApp::onGoogleplayInitDone(bool ok) {
  log_message("pApp", "------------ onGoogleplayInitDone %d -------------", ok ? 1 : 0);
  invoke_script(hook_info<&pApp::onGoogleplayInitDone>("onGoogleplayInitDone"), nullptr, ok);
}

void pApp::onNotifyRelogin() {
  log_message("pApp", "------------ onNotifyRelogin --------------");
  invoke_script(hook_info<&pApp::onNotifyRelogin>("onNotifyRelogin"), nullptr);
}

void pApp::onNotifyAutoRelogin(const char* t1, const char* t2, const char* t3, const char* t4,
                               const char* t5, const char* t6, const char* device) {
  invoke_script(hook_info<&pApp::onNotifyAutoRelogin>("onNotifyAutoRelogin"), nullptr, t1, t2, t3,
                t4, t5, t6, device);
}

void pApp::onNotifyPushClientId(const char* id) {
  invoke_script(hook_info<&pApp::onNotifyPushClientId>("onNotifyPushClientId"), nullptr, id);
}

void pApp::onNotifyPushDeviceToken(const char* token) {
  invoke_script(hook_info<&pApp::onNotifyPushDeviceToken>("onNotifyPushDeviceToken"), nullptr,
                token);
}

void pApp::onRegisterNotification() {
  invoke_script(hook_info<&pApp::onRegisterNotification>("onRegisterNotification"), nullptr);
}

void pApp::onSizeChanged(int new_width, int new_height, int old_width, int old_height) {
  log_message("pApp", "------------- onSizeChanged (%d %d) --> (%d %d) ------------\n", old_width,
              old_height, new_width, new_height);
  sys::pWidgetBase* window = sys::pWidgetBase::instance();
  if (!window) return;
  window->fitDesignSize(static_cast<unsigned int>(new_width), static_cast<unsigned int>(new_height));
  if (render::render_window_fliper* fliper = window->getFliper()) {
    fliper->resize(new_width, new_height);
    log_message("pApp", "------------- onSizeChanged ------------\n");
  }
  sys::input_record record;
  record.type = et_other;
  record.code = ec_world_size_changed;
  window->onEvent(record);
}

void pApp::onNotifyWifiStateChanged(bool on) {
  invoke_script(hook_info<&pApp::onNotifyWifiStateChanged>("onNotifyWifiStateChanged"), nullptr, on);
}

void pApp::onShortcutItem(const char* type) {
  invoke_script(hook_info<&pApp::onShortcutItem>("onShortcutItem"), nullptr, type);
}

void pApp::setAlphaBetaLocale(bool on) {
  alpha_beta_locale_ = on;
  // Texts wrap between words in alphabetic locales.
  pText::setWordMode(on);
}

void pApp::on_error(const char* report) {
  console_print("script error:\n%s", or_empty(report));
  invoke_script(hook_info<&pApp::on_error>("on_error"), nullptr, report);
  log_message("pApp", "%s", or_empty(report));
}

pPtr<pBuffer> pApp::open_script(const char* name) {
  std::string path = std::string("script:") + or_empty(name);
  return io_server_->open(path.c_str());
}

void pApp::setFpsScale(float scale) { set_fps_scale(scale); }

void pApp::setRenderInterval(unsigned int interval) { set_logic_interval(interval); }

}  // namespace zelko::world
