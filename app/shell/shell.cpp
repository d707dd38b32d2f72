#include "app/shell/shell.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/client.h"
#include "app/shell/root_view_controller.h"
#include "app/shell/sdk_interface.h"
#include "app/shell/sys_functions.h"
#include "app/shell_hooks.h"
#include "app/shell/sound.h"
#include "app/widget_base.h"
#include "foundation/buffer.h"
#include "foundation/codec/codec.h"
#include "foundation/codec/image_data.h"
#include "foundation/engine_context.h"
#include "foundation/file_replace.h"
#include "foundation/log.h"
#include "platform/display_link.h"
#include "platform/gl_context.h"
#include "platform/host.h"
#include "platform/input_replay.h"
#include "platform/main_queue.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "render/render_server.h"

namespace zelko::shell {

namespace {

std::unique_ptr<platform::native_window> g_window;
bool g_headless = true;

int fail(const std::string& reason) {
  std::fprintf(stderr, "zelko: %s\n", reason.c_str());
  return 1;
}

// The frame drive steps the application object.
class app_target : public frame_target {
 public:
  explicit app_target(sys::pAppBase* app) : app_(app) {}
  bool update(float dt) override { return app_->update(dt); }
  bool netUpdate(int elapsed) override { return app_->netUpdate(elapsed); }

 private:
  sys::pAppBase* app_;
};

// Until a script makes the main window, the shell keeps the native window
// showing: it clears it and presents each refresh, so a window run shows the
// demo's background and a headless run has a last frame to write.
class idle_screen {
 public:
  void refresh(render::pRenderServer* server) {
    if (!server || !g_window || sys::pWidgetBase::instance()) return;
    if (!fliper_) fliper_ = server->new_fliper(g_window.get());
    if (!fliper_ || !server->begin_frame()) return;
    if (render::render_target* target = fliper_->get_target()) {
      server->set_cur_target(target);
      target->clear(0xff20242c);
    }
    server->end_frame();
    fliper_->present();
  }
  render::render_window_fliper* fliper() const { return fliper_.get(); }
  void drop() { fliper_.release(); }

 private:
  pPtr<render::render_window_fliper> fliper_;
};

// The controller of the running shell: the keyboard requests of the main
// window and the scripts' close of the game reach it through these.
RootViewController2* g_controller = nullptr;

class keyboard_bridge : public sys::pKeyboardHooks {
 public:
  void showKeyboard(bool show, bool password, const char* content) override {
    if (g_controller) g_controller->showKeyboard(show, password, content);
  }
};

void exit_through_controller() {
  if (g_controller) g_controller->exitApplication();
}

// What the application delegate and the root view controller's
// notifications do when the application leaves the screen and comes back.
// Each happens only on a change: a window system that reports a second
// minimise (or a restore of a window that was never minimised) changes
// nothing.
class lifecycle {
 public:
  lifecycle(sys::pAppBase* app, RootViewController2* controller) : app_(app), controller_(controller) {}

  void enterBackground() {
    if (background_) return;
    background_ = true;
    sdk::pIOSSdkInterface* bridge = sdk::pIOSSdkVrq::instance();
    // Fingers on the screen are cancelled as the application resigns.
    controller_->cancelTouches();
    bridge->willResignActive(nullptr);
    log_message("syswnd", "app enter background");
    app_->onEnterBackground();
    bridge->didEnterBackground(nullptr);
    controller_->stopAnimation();
    bridge->onAppBackground();
  }

  void enterForeground() {
    if (!background_) return;
    background_ = false;
    sdk::pIOSSdkInterface* bridge = sdk::pIOSSdkVrq::instance();
    log_message("syswnd", "app enter foreground");
    app_->onEnterForeground();
    bridge->willEnterForeground(nullptr);
    controller_->startAnimation();
    bridge->onAppForeground();
    bridge->didBecomeActive(nullptr);
  }

 private:
  sys::pAppBase* app_;
  RootViewController2* controller_;
  bool background_ = false;
};

// Encodes the window's last frame as PNG and writes it whole (a temporary
// file renamed over the target, so a failed write leaves no partial image).
bool write_screenshot(render::render_window_fliper* fliper, const std::string& path) {
  if (!fliper) return false;
  render::render_target* target = fliper->get_target();
  if (!target) return false;
  pPtr<render::pRenderTexture> texture = target->as_texture();
  if (!texture) return false;
  pPtr<render::pTextureData> data = texture->read_back();
  if (!data || data->format() != render::pf_rgba8) return false;
  render::codec* png = render::codec::find("png");
  if (!png) return false;
  render::lock_record rec;
  if (!data->lock(&rec) || !rec.bits) return false;
  render::image_data image;
  image.width = static_cast<uint32_t>(data->width());
  image.height = static_cast<uint32_t>(data->height());
  image.pitch = static_cast<uint32_t>(rec.pitch);
  image.format = render::pf_rgba8;
  image.bpp = 32;
  // GL reads back the bottom row first; a PNG starts with the top row.
  std::vector<uint8_t> rows(static_cast<size_t>(image.pitch) * image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    std::memcpy(rows.data() + static_cast<size_t>(y) * image.pitch,
                static_cast<const uint8_t*>(rec.bits) + static_cast<size_t>(image.height - 1 - y) * image.pitch,
                image.pitch);
  image.data = new pBuffer(rows.data(), static_cast<int32_t>(rows.size()));
  data->unlock();
  pPtr<pBuffer> encoded = png->encode(image);
  if (!encoded) return false;
  return replace_file(path, encoded->getData(), static_cast<size_t>(encoded->size())) ==
         replace_result::done;
}

}  // namespace

platform::native_window* main_native_window() { return g_window.get(); }
bool is_headless() { return g_headless; }

int run(options opts) {
  keep_standard_streams_open();
  const double started_at = platform::monotonic_seconds();
  bool first_frame_logged = false;
  signal(SIGPIPE, SIG_IGN);

  std::error_code ec;
  if (!std::filesystem::is_directory(opts.bundle, ec)) return fail("no bundle folder at " + opts.bundle);
  if (opts.documents.empty()) opts.documents = default_documents_dir();
  std::filesystem::create_directories(opts.documents + "/tmp", ec);
  if (!std::filesystem::is_directory(opts.documents, ec)) {
    return fail("cannot create the Documents folder " + opts.documents);
  }
  platform::set_bundle_path(std::filesystem::absolute(opts.bundle).string());
  platform::set_documents_path(std::filesystem::absolute(opts.documents).string());

  platform::input_replay replay;
  if (!opts.input.empty() && !replay.load(opts.input)) return fail("input " + opts.input + ": " + replay.error());

  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  g_headless = opts.headless || !((display && *display) || (wayland && *wayland));
  // The one choice of platform: window and GL context, events, audio
  // driver, URL opening; a terminal's Ctrl-C and a supervisor's SIGTERM
  // become quit records from here on.
  std::unique_ptr<platform::host> host =
      platform::create_host(g_headless ? platform::host_kind::headless : platform::host_kind::sdl);
  log_message("shell", "[run] %s, %dx%d, bundle %s", g_headless ? "headless" : "window", opts.width,
              opts.height, opts.bundle.c_str());

  // The native window the main window draws into: the start script that
  // init runs creates the main window on it.
  g_window = host->create_window("zelko", opts.width, opts.height);
  if (!g_window) return fail("no native window could be made (see the log above)");
  sys::pWidgetBase::setNativeWindow(g_window.get());

  // Launch: make the application, and the root view controller the
  // start script's window requests (keyboard, close of the game) reach,
  // then run init.
  sys::pAppBase* app = sys::pAppBase::instance();
  app_target target(app);
  RootViewController2 controller(&target);
  controller.setScreenScale(g_window->screen_scale());
  controller.keyboard().setVisibilityListener([&host](bool shown) { host->set_text_input(shown); });
  keyboard_bridge keyboard;
  g_controller = &controller;
  sys::set_keyboard_hooks(&keyboard);
  sys::set_exit_handler(&exit_through_controller);
  // Nothing is typed into the window before a field asks for the keyboard.
  host->set_text_input(false);
  auto unhook = [] {
    sys::set_exit_handler(nullptr);
    sys::set_keyboard_hooks(nullptr);
    g_controller = nullptr;
  };

  bool started = app->init();
  // The engine's own start ends with the loader running; the start script
  // runs after it.
  const bool engine_started = engine_context().loaderRunning();
  sdk::pIOSSdkVrq::instance()->didFinishLaunching(nullptr, nullptr);
  if (!started) {
    // The same teardown as a normal end: it stops the loader first and
    // releases what init made (codecs, sounds, fonts, the script server).
    app->onExit();
    unhook();
    platform::clear_main_queue();
    sys::pWidgetBase::setNativeWindow(nullptr);
    return fail(engine_started ? "the start script did not run to its end (see the log above)"
                               : "the engine did not start (see the log above)");
  }

  sdk::pIOSSdkVrq::instance()->viewDidLoad();
  controller.startAnimation();
  sdk::pIOSSdkVrq::instance()->viewWillAppear(false);
  log_message("syswnd", "viewWillAppear %d", 0);

  std::unique_ptr<platform::display_link> link = host->create_display_link(opts.fast);

  idle_screen idle;
  lifecycle life(app, &controller);
  bool quit = false;
  bool exit_finished = false;
  // The end of the exit animation: the process is to end.
  controller.setExitAction([&] { exit_finished = true; });
  int64_t limit = g_headless || opts.frames_given ? opts.frames : -1;
  int64_t refresh = 0;
  for (; !quit && !exit_finished && (limit < 0 || refresh < limit); ++refresh) {
    // A minimised window has no refreshes to wait for: it sleeps until the
    // window system has something.
    // A window may hold back its last frame until the next one draws (see
    // native_window::present): show it now when no frame is drawn in this
    // refresh.
    if (g_window->present_pending() && (!controller.isAnimating() || !controller.stepsOnNextRefresh()))
      g_window->finish_present();
    if (!controller.isAnimating()) host->wait_events(100);
    link->wait_next();
    controller.advanceTo(link->now());
    if (exit_finished) break;
    std::vector<platform::input_event> events = replay.take(refresh);
    host->poll_events(events);
    for (const auto& ev : events) {
      switch (ev.kind) {
        case platform::input_kind::background:
          life.enterBackground();
          break;
        case platform::input_kind::foreground:
          life.enterForeground();
          break;
        case platform::input_kind::memory_low:
          app->onMemoryLow();
          break;
        case platform::input_kind::quit:
          quit = true;
          break;
        default:
          controller.handleInput(ev);
          break;
      }
      if (quit) break;
    }
    if (quit) break;
    // The platform services' answers (store, channel SDK, camera) and the
    // keyboard's notices.
    platform::run_main_queue();
    if (controller.isAnimating()) {
      controller.drawFrame(link->now());
      idle.refresh(app->getRenderServer());
      // The first logic step, and so the first frame, may come a refresh
      // later than the first refresh.
      if (!first_frame_logged && g_window->presented_frames() > 0) {
        first_frame_logged = true;
        // Shown and drawn, not merely handed on.
        g_window->finish_present();
        log_message("shell", "[refresh %lld] first frame presented, %.1f ms after start",
                    static_cast<long long>(refresh), (platform::monotonic_seconds() - started_at) * 1000.0);
      }
    }
  }

  int status = 0;
  if (!opts.screenshot.empty()) {
    sys::pWidgetBase* window = sys::pWidgetBase::instance();
    render::render_window_fliper* fliper = window ? window->getFliper() : idle.fliper();
    if (write_screenshot(fliper, opts.screenshot)) {
      log_message("shell", "[%s] screenshot written", opts.screenshot.c_str());
    } else {
      status = fail("cannot write the screenshot " + opts.screenshot);
    }
  }

  // The last frame shows (the screenshot above read it before any swap).
  g_window->finish_present();
  controller.stopAnimation();
  idle.drop();
  if (exit_finished) {
    // The close of the game: nothing is saved, so the scripts' exit hook is
    // not called; the engine's own shutdown still runs, the loader's threads
    // stopping first, before the process ends with status 0.
    log_message("shell", "[refresh %lld] the game closes", static_cast<long long>(refresh));
    if (auto* engine_app = dynamic_cast<world::pApp*>(app)) {
      engine_app->world::pApp::onExit();
    } else {
      app->sys::pAppBase::onExit();
    }
  } else {
    // The end of the run: the loader stops before anything it may touch goes.
    app->onExit();
  }
  unhook();
  platform::clear_main_queue();
  sys::pWidgetBase::setNativeWindow(nullptr);
  g_window.reset();
  // The audio device closes with the host.
  host.reset();
  return status;
}

}  // namespace zelko::shell
