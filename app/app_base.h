// The application base: the first layer of the application object. It owns
// the configuration and the render server, puts both in the engine context
// as it makes them (and takes them out before they go), advances the
// context's frame counter and runs the frame step that draws.
//
// The object is made once by instance() (through the game's factory
// p_client_new) and lives for the whole run. Hooks raised by the shell and
// the SDK bridge are virtual; the engine application (zelko::world::pApp)
// turns them into calls of the script methods of the same names.
// Threads: main thread only. Units: dt in seconds; netUpdate's elapsed in
// 0.1 ms; the frame counter counts logic steps.
#pragma once

#include <cstdint>

#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "foundation/text.h"

namespace zelko {
class pConfig;
}
namespace zelko::render {
class pRenderServer;
}

namespace zelko::sys {

class pAppBase : public script::pScriptable {
 public:
  pAppBase();
  ~pAppBase() override;

  // The application, made through p_client_new on first use.
  static pAppBase* instance();
  // The application if one exists, without making it.
  static pAppBase* existing();

  virtual void render();
  virtual bool init();
  virtual void onExit();
  virtual bool update(float dt);
  virtual bool netUpdate(int elapsed);
  virtual void exit();
  virtual void onEnterForeground();
  virtual void onEnterBackground();
  virtual void onMemoryLow();
  virtual void onPause();
  virtual void onResume();
  virtual void onStart();
  virtual void onStop();
  virtual void onSDKLogin(bool ok, const char* t1, const char* t2, const char* t3, const char* t4,
                          const char* t5, const char* t6, const char* device);
  virtual void onShowSDKLoginWindow();
  virtual void onSDKPayOrderFinish(bool ok, const char* order_id, const char* product_id);
  virtual void onGoogleplayPaySuccess(const char* a, const char* b, const char* c, const char* d);
  virtual void onMycardPaySuccess(const char* a, const char* b);
  virtual void onMolPaySuccess(const char* a, const char* b);
  virtual void onGoogleplayInitDone(bool ok);
  virtual void onNotifyRelogin();
  virtual void onNotifyAutoRelogin(const char* t1, const char* t2, const char* t3, const char* t4,
                                   const char* t5, const char* t6, const char* device);
  virtual void onNotifyPushClientId(const char* id);
  virtual void onNotifyPushDeviceToken(const char* token);
  virtual void onRegisterNotification();
  virtual void onSizeChanged(int new_width, int new_height, int old_width, int old_height);
  virtual void onNotifyWifiStateChanged(bool on);
  virtual void onShortcutItem(const char* type);
  virtual void setAlphaBetaLocale(bool on);

  render::pRenderServer* getRenderServer() { return render_server_; }
  pConfig* getConfig() { return config_.get(); }
  // The engine context's frame counter, which update advances.
  unsigned int getCurrentFrame();
  void setGameSpeedUp(bool on);
  void loginSuccess() {}
  void registerSuccess() {}

  bool isPaused() const { return paused_; }
  // Starts the analytics service with the key and the channel (the SDK
  // bridge's channel id replaces the given one). The key is never logged.
  void set_application_id(const char* key, const char* channel);

 protected:
  render::pRenderServer* render_server_ = nullptr;  // owned
  pString log_file_path_;
  pString config_file_path_;
  pPtr<pConfig> config_;
  bool paused_ = false;

 private:
  // Empties the context's render server slot and deletes the server.
  void releaseRenderServer();

  bool warned_no_window_ = false;
};

// The game's factory: makes the application object (a pClient).
pAppBase* p_client_new();

}  // namespace zelko::sys

ZELKO_SCRIPT_CLASS(zelko::sys::pAppBase, void)
