/*
 * Implements the first application layer. The constructor registers the configuration in the
 * engine context and resets the frame counter. init opens the log and tries each render server
 * named in the configuration until one starts. update advances the frame, then steps and presents
 * the main window between the server's begin and end of frame. One global pointer backs
 * instance(), which makes the object through p_client_new on first use, and existing(), which
 * never makes it. Most hooks are empty here; only the foreground and background hooks act,
 * resuming or pausing music and setting paused_.
 */
#include "app/app_base.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/logic_interval.h"
#include "app/shell_hooks.h"
#include "app/widget_base.h"
#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/analytics.h"
#include "render/render_server.h"

namespace zelko::sys {

namespace {
// Set by the constructor; the destructor clears it only while it still points at the object being
// destroyed.
pAppBase* g_app_base = nullptr;
}

pAppBase::pAppBase()
    : log_file_path_("qh.log"), config_file_path_("qh.xml"), config_(new pConfig()) {
  g_app_base = this;
  // The configuration exists from the start; the frame count starts over.
  engine_context().setConfig(config_.get());
  engine_context().setCurrentFrame(0);
}

pAppBase::~pAppBase() {
  if (g_app_base == this) g_app_base = nullptr;
  releaseRenderServer();
  // The context slot is emptied only if it still holds this object's configuration, so a
  // configuration set there by another object stays in place.
  if (engine_context().config() == config_.get()) engine_context().setConfig(nullptr);
}

unsigned int pAppBase::getCurrentFrame() { return engine_context().currentFrame(); }

// Both the destructor and onExit call this, so it runs twice at shutdown; the second time
// render_server_ is already null, and deleting null does nothing.
void pAppBase::releaseRenderServer() {
  // The slot is emptied before the delete, so the context never points at a deleted server.
  if (engine_context().renderServer() == render_server_) engine_context().setRenderServer(nullptr);
  delete render_server_;
  render_server_ = nullptr;
}

pAppBase* pAppBase::instance() {
  // The object made here also stores itself in g_app_base from its own constructor, so later calls
  // return it.
  if (!g_app_base) g_app_base = p_client_new();
  return g_app_base;
}

pAppBase* pAppBase::existing() { return g_app_base; }

void pAppBase::render() {}

bool pAppBase::init() {
  log_open_file(log_file_path_.c_str());
  log_message("pApp", "pApp init: load cfg");
  log_message("pApp", "pApp init: create collect host");
  // With the default "d3d9,opengl,flash" each name is tried in order; a name that makes no server
  // (null) or whose init fails is deleted, and the first server that initialises is kept.
  std::string collect = config_->getConfigStr("global", "collect", "d3d9,opengl,flash");
  for (const std::string& name : split(collect.c_str(), ",")) {
    render::pRenderServer* server = render::createRenderServer(name.c_str());
    log_message("pApp", "pApp init: init collect host %" PRIxPTR, reinterpret_cast<uintptr_t>(server));
    if (server && server->init()) {
      render_server_ = server;
      engine_context().setRenderServer(server);
      break;
    }
    delete server;
  }
  // No name gave a working server, so the process exits with status 1 rather than run without one.
  if (!render_server_) {
    log_message("CRASH", "create collect host failed!");
    console_print("create collect host failed!\n");
    std::exit(1);
  }
  return true;
}

void pAppBase::onExit() { releaseRenderServer(); }

bool pAppBase::update(float dt) {
  // The counter advances even when the frame is skipped below, so the number in the warning is
  // this step's number.
  const uint32_t frame = engine_context().advanceFrame();
  // Scripts run inside the step (hooks, loader hand-backs, a collection):
  // whoever else lets go of the window, it lives until its frame is
  // presented.
  pPtr<pWidgetBase> window(pWidgetBase::instance());
  if (!window) {
    // The start script makes the main window; without one there is nothing
    // to step or present, so the frame is skipped rather than crashing.
    if (!warned_no_window_) {
      // The warning is logged once for each object, not on every frame without a window.
      warned_no_window_ = true;
      log_message("pApp", "[frame %u] no main window: frame steps skipped until the start script creates one",
                  frame);
    }
    return true;
  }
  // If begin_frame fails, the window is neither stepped nor presented this frame, yet update still
  // returns true.
  if (render_server_ && render_server_->begin_frame()) {
    window->step(dt);
    render();
    render_server_->end_frame();
    window->present();
  }
  return true;
}

// The base does no network work and reports false; pApp overrides it to call the script method and
// return true.
bool pAppBase::netUpdate(int) { return false; }

namespace {
void set_music_paused(bool paused) {
  if (pSoundHooks* sound = sound_hooks()) sound->setMusicPaused(paused);
}
}  // namespace

void pAppBase::exit() { set_music_paused(true); }

void pAppBase::onEnterForeground() {
  set_music_paused(false);
  paused_ = false;
}

void pAppBase::onEnterBackground() {
  set_music_paused(true);
  paused_ = true;
}

void pAppBase::onMemoryLow() {}
void pAppBase::onPause() {}
void pAppBase::onResume() {}
void pAppBase::onStart() {}
void pAppBase::onStop() {}
void pAppBase::onSDKLogin(bool, const char*, const char*, const char*, const char*, const char*,
                          const char*, const char*) {}
void pAppBase::onShowSDKLoginWindow() {}
void pAppBase::onSDKPayOrderFinish(bool, const char*, const char*) {}
void pAppBase::onGoogleplayPaySuccess(const char*, const char*, const char*, const char*) {}
void pAppBase::onMycardPaySuccess(const char*, const char*) {}
void pAppBase::onMolPaySuccess(const char*, const char*) {}
void pAppBase::onGoogleplayInitDone(bool) {}
void pAppBase::onNotifyRelogin() {}
void pAppBase::onNotifyAutoRelogin(const char*, const char*, const char*, const char*, const char*,
                                   const char*, const char*) {}
void pAppBase::onNotifyPushClientId(const char*) {}
void pAppBase::onNotifyPushDeviceToken(const char*) {}
void pAppBase::onRegisterNotification() {}
void pAppBase::onSizeChanged(int, int, int, int) {}
void pAppBase::onNotifyWifiStateChanged(bool) {}
void pAppBase::onShortcutItem(const char*) {}
void pAppBase::setAlphaBetaLocale(bool) {}

void pAppBase::setGameSpeedUp(bool on) { set_game_speed_up(on); }

void pAppBase::set_application_id(const char* key, const char* channel) {
  // The application key is a secret of the analytics account: masked.
  std::string masked = platform::mask_secret(key);
  log_message("pApp", "[set_application_id] id: %s, channel: %s", masked.c_str(), channel ? channel : "");
  // When an SDK bridge exists, its channel id replaces the channel argument; a null channel counts
  // as empty.
  pSdkHooks* sdk = sdk_hooks();
  std::string channel_id = sdk ? sdk->channelId() : std::string(channel ? channel : "");
  log_message("pApp", "[set_application_id] xvKey: %s, channelId: %s", masked.c_str(), channel_id.c_str());
  platform::analytics_start(key, channel_id.c_str());
}

}  // namespace zelko::sys
