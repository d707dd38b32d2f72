// The engine application: the second layer of the application object. It
// owns the virtual file system, the font manager and the script server,
// starts the loader, runs the logic step and turns the shell's and the SDK
// bridge's hooks into calls of the application's script methods. It is also
// the script server's host (script_handler): script errors and script files
// go through it.
//
// Ownership: the I/O server is counted (held here for the whole run); the
// font manager, the script server and the render server are owned and
// deleted by the shutdown. Threads: main thread only (the loader's threads
// reach the I/O server through its own singleton). Units as pAppBase.
#pragma once

#include "app/app_base.h"
#include "foundation/buffer.h"
#include "foundation/scripting/script_server.h"

namespace zelko::io {
class pIOServer;
}
namespace zelko::render {
class pFontMgr;
}

namespace zelko::world {

class pApp : public sys::pAppBase, public script::script_handler {
 public:
  pApp();
  ~pApp() override;

  // The application object (null before it is made and after it is gone).
  static pApp* instance();

  bool init() override;
  void onExit() override;
  bool update(float dt) override;
  bool netUpdate(int elapsed) override;
  void onEnterForeground() override;
  void onEnterBackground() override;
  void onMemoryLow() override;
  void onPause() override;
  void onResume() override;
  void onStart() override;
  void onStop() override;
  void onSDKLogin(bool ok, const char* t1, const char* t2, const char* t3, const char* t4,
                  const char* t5, const char* t6, const char* device) override;
  void onShowSDKLoginWindow() override;
  void onSDKPayOrderFinish(bool ok, const char* order_id, const char* product_id) override;
  void onGoogleplayPaySuccess(const char* a, const char* b, const char* c, const char* d) override;
  void onMycardPaySuccess(const char* a, const char* b) override;
  void onMolPaySuccess(const char* a, const char* b) override;
  void onGoogleplayInitDone(bool ok) override;
  void onNotifyRelogin() override;
  void onNotifyAutoRelogin(const char* t1, const char* t2, const char* t3, const char* t4,
                           const char* t5, const char* t6, const char* device) override;
  void onNotifyPushClientId(const char* id) override;
  void onNotifyPushDeviceToken(const char* token) override;
  void onRegisterNotification() override;
  void onSizeChanged(int new_width, int new_height, int old_width, int old_height) override;
  void onNotifyWifiStateChanged(bool on) override;
  void onShortcutItem(const char* type) override;
  void setAlphaBetaLocale(bool on) override;

  // script_handler: prints and reports a script error; opens "script:" + name.
  void on_error(const char* report) override;
  pPtr<pBuffer> open_script(const char* name) override;

  render::pRenderServer* getRenderServer() { return render_server_; }
  io::pIOServer* getIOServer();
  const char* getPlatform() { return "ios"; }
  render::pFontMgr* getFontmanager() { return font_mgr_; }
  void setFpsScale(float scale);
  const char* get_files_dir() { return ""; }
  void setRenderInterval(unsigned int interval);
  bool isAlphaBetaLocale() const { return alpha_beta_locale_; }
  script::pScriptServer* getScriptServer() { return script_server_; }
  bool isInitDone() const { return init_done_; }

 protected:
  pPtr<io::pIOServer> io_server_;
  render::pFontMgr* font_mgr_ = nullptr;            // owned
  script::pScriptServer* script_server_ = nullptr;  // owned
  bool init_done_ = false;
  bool alpha_beta_locale_ = false;
};

// Stops the loader when it runs; safe to call more than once. The process
// calls it before it ends, so no loader thread outlives the engine's
// globals.
void stop_loader();

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pApp, zelko::sys::pAppBase)
