/*
 * Implements the platform half of the main window. Each constructor adds the window to a
 * process-wide list and makes it the main window, and each destructor hands that role to the
 * newest window left. create() takes the native window the shell set, asks the render server for a
 * flipper on it, fits the design size to the flipper's pixels and starts the SDK before reporting
 * onInitDone(true). fitDesignSize derives the design size and the fit scale, which setContentScale
 * multiplies. The window hooks forward to script procedures looked up under the widget script
 * class.
 */
#include "app/widget_base.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/client.h"
#include "app/shell_hooks.h"
#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "platform/system_info.h"
#include "render/render_server.h"

namespace zelko::sys {

namespace {
pWidgetBase* g_main_window = nullptr;
// Process-wide, so every window's create() reads the one native window the shell set, and
// destroyWindow leaves it in place.
platform::native_window* g_native = nullptr;
void* g_root_view_controller = nullptr;

// Every living window, oldest first. The main window is the newest one: a
// game that makes a new window to take the place of its first gets that one
// stepped, drawn and touched, and when the main window goes, the one made
// before it takes the place again. Never freed, so a window that goes at
// the very end of the process still finds it.
std::vector<pWidgetBase*>& living_windows() {
  static auto* windows = new std::vector<pWidgetBase*>();
  return *windows;
}

// One cached lookup per hooked method: the function static keeps the proc_info found on the first
// call for all later calls.
template <auto Fn>
script::proc_info* hook(const char* name) {
  static script::proc_info* pi = script::detail::t_proc_info_impl("zelko::world::widget", name, Fn);
  return pi;
}
}  // namespace

pWidgetBase::pWidgetBase() {
  living_windows().push_back(this);
  g_main_window = this;
  // Landscape needs at least 1024x768 and allows at most 1920 wide and 768 high; portrait needs at
  // least 640x1024 and allows at most 640 wide and 1920 high; fitDesignSize reads these limits.
  if (isPortrait()) {
    min_w_ = 640, min_h_ = 1024, max_w_ = 640, max_h_ = 1920;
  } else {
    min_w_ = 1024, min_h_ = 768, max_w_ = 1920, max_h_ = 768;
  }
}

pWidgetBase::~pWidgetBase() {
  std::vector<pWidgetBase*>& windows = living_windows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  // When the main window goes, the newest remaining window takes over, or null once none is left;
  // removing any other window leaves the main window as it is.
  if (g_main_window == this) g_main_window = windows.empty() ? nullptr : windows.back();
}

pWidgetBase* pWidgetBase::instance() { return g_main_window; }
void pWidgetBase::setNativeWindow(platform::native_window* window) { g_native = window; }
platform::native_window* pWidgetBase::nativeWindow() { return g_native; }
void* getRootViewController() { return g_root_view_controller; }

void pWidgetBase::step(float) {
  if (!fliper_) return;
  if (render::render_target* target = fliper_->get_target()) target->clear(0xFFFF00FF);
}

void pWidgetBase::onEvent(const event&) {}

void pWidgetBase::on_close() { invoke_script(hook<&pWidgetBase::on_close>("on_close"), nullptr); }
void pWidgetBase::on_dropfile(const char* path, unsigned int x, unsigned int y) {
  invoke_script(hook<&pWidgetBase::on_dropfile>("on_dropfile"), nullptr, path, x, y);
}
void pWidgetBase::on_pos_changed(int a, int b, int c, int d, int e, int f, int g) {
  invoke_script(hook<&pWidgetBase::on_pos_changed>("on_pos_changed"), nullptr, a, b, c, d, e, f, g);
}
void pWidgetBase::on_size_changed(int width, int height) {
  invoke_script(hook<&pWidgetBase::on_size_changed>("on_size_changed"), nullptr, width, height);
}
void pWidgetBase::on_exit_sizemove(int a, int b) {
  invoke_script(hook<&pWidgetBase::on_exit_sizemove>("on_exit_sizemove"), nullptr, a, b);
}
void pWidgetBase::on_active(bool on) { invoke_script(hook<&pWidgetBase::on_active>("on_active"), nullptr, on); }

bool pWidgetBase::create(int, int, pWidgetBase*) {
  native_ = g_native;
  g_root_view_controller = this;
  render::pRenderServer* server = engine_context().renderServer();
  // Without a render server or native window, fliper_ keeps what it held; if that is null, w and h
  // are 0 and fitDesignSize keeps the earlier fit.
  if (server && native_) fliper_ = server->new_fliper(native_);
  float w = fliper_ ? fliper_->width() : 0, h = fliper_ ? fliper_->height() : 0;
  log_message("syswnd", "====== get screen rect: %f, %f, %f,%f", w, h, w, h);
  fitDesignSize(static_cast<unsigned int>(w), static_cast<unsigned int>(h));
  if (pSdkHooks* sdk = sdk_hooks()) sdk->initSDK();
  onInitDone(true);
  return true;
}

void pWidgetBase::destroyWindow() {
  // Only this instance's pointers are cleared; the shared native window and root view controller
  // pointers stay, so a later create() can make a new flipper.
  fliper_ = nullptr;
  native_ = nullptr;
}

void pWidgetBase::setContentScale(float s) {
  content_scale_ = s;
  // Rebuilt from fit_scale_ rather than scaled in place, and fitDesignSize multiplies
  // content_scale_ in again, so either call order ends at content scale times fit scale.
  scale_x_ = content_scale_ * fit_scale_;
  scale_y_ = content_scale_ * fit_scale_;
}

void pWidgetBase::openAppPage() {
  // The store page's address is build-specific: the configuration's
  // "global" "store_page". It opens like every address a script opens
  // (web addresses only).
  pConfig* config = engine_context().config();
  const std::string url = config ? config->getConfigStr("global", "store_page", "") : "";
  if (url.empty()) {
    log_message("syswnd", "[openAppPage] refused: no store page address is configured (global.store_page)");
    return;
  }
  platform::open_url(url.c_str());
}

void pWidgetBase::fitDesignSize(unsigned int W, unsigned int H) {
  if (W == 0 || H == 0) {
    log_message("syswnd", "[fitDesignSize] %ux%u: a window without area keeps the fit %dx%d", W, H, width_, height_);
    return;
  }
  bool portrait = isPortrait();
  // A is the shorter side in portrait and the longer in landscape, and B is the other; a square
  // window takes A from W. Landscape 1280x720: sb = 720/768 = 0.9375 becomes the scale, giving a
  // design size of 1365x768 (the casts truncate). Landscape 2560x1440 exceeds max_h_ and scales by
  // 1440/768 = 1.875, again giving 1365x768. Portrait 1080x1920 is wider than max_w_; its ratio
  // 0.5625 is at most 640/1024, so it scales by 1080/640 = 1.6875, giving 640x1137. Portrait
  // 1536x2048 has the wider ratio and scales by 2048/1024 = 2, giving 768x1024.
  unsigned int A = portrait ? (W < H ? W : H) : (W > H ? W : H);
  unsigned int B = (A == W) ? H : W;
  float sa = A < static_cast<unsigned int>(min_w_) ? static_cast<float>(static_cast<double>(A) / min_w_) : 1.0f;
  float sb = B < static_cast<unsigned int>(min_h_) ? static_cast<float>(static_cast<double>(B) / min_h_) : 1.0f;
  float scale = sb < sa ? sb : sa;
  if (!portrait) {
    if (B > static_cast<unsigned int>(max_h_)) scale = static_cast<float>(static_cast<double>(B) / max_h_);
  } else if (A > static_cast<unsigned int>(max_w_)) {
    if (static_cast<float>(min_w_) / static_cast<float>(min_h_) >= static_cast<float>(A) / static_cast<float>(B)) {
      scale = static_cast<float>(static_cast<double>(A) / max_w_);
    } else {
      scale = static_cast<float>(static_cast<double>(B) / min_h_);
    }
  }
  width_ = static_cast<int32_t>(static_cast<float>(W) / scale);
  height_ = static_cast<int32_t>(static_cast<float>(H) / scale);
  fit_scale_ = scale;
  scale_x_ = scale_y_ = content_scale_ * scale;
  onResize(static_cast<unsigned int>(width_), static_cast<unsigned int>(height_));
}

void pWidgetBase::noteKeyboardSize(float width, float height) {
  // Each axis keeps its own maximum and never shrinks: (300, 200) then (320, 150) leaves 320x200.
  if (width > keyboard_w_) keyboard_w_ = width;
  if (height > keyboard_h_) keyboard_h_ = height;
}

void pWidgetBase::showKeyboard(bool show, bool password, const char* content, int) {
  // Password contents never reach the log; without keyboard hooks the request goes only to the
  // log.
  log_message("syswnd", "[showKeyboard] show %d, password %d, content %s", show ? 1 : 0, password ? 1 : 0,
              password ? "(masked)" : (content ? content : ""));
  // The maximum length is the field's own business on this platform too.
  if (pKeyboardHooks* keyboard = keyboard_hooks()) keyboard->showKeyboard(show, password, content);
}

void pWidgetBase::present() {
  if (fliper_) fliper_->present();
}

void pWidgetBase::setFliper(render::render_window_fliper* fliper) { fliper_ = fliper; }

}  // namespace zelko::sys
