#include "platform/sdl/sdl_context.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "foundation/log.h"

namespace zelko::platform {

namespace {

unsigned g_sdl_generation = 0;

// SDL's video subsystem is counted by SDL itself; each context and window
// holds one count.
bool init_video() {
  // On X11 the ES 2 context comes from GLX (its ES 2 profile) when the
  // server offers it, and from EGL otherwise (SDL's own fallback). Mesa's
  // software GLX hands each frame to the server through shared memory;
  // its EGL sends the whole picture down the socket on every swap, which
  // cost more than the drawing under a software renderer.
  // SIGINT and SIGTERM stay the program's: SDL's own handlers would turn
  // them into quit events that a run without an event pump never reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    log_message("gl", "SDL [video]: cannot start: %s", SDL_GetError());
    return false;
  }
  // When no display answers (DISPLAY names a server that is not there), SDL
  // quietly starts a driver that shows nothing, and a window run would go on
  // unseen with no way to close it. Such a driver is taken only when asked
  // for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && *asked)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    log_message("gl",
                "SDL [video]: no display could be opened (DISPLAY '%s', WAYLAND_DISPLAY '%s'); only SDL's %s "
                "driver started, which shows nothing: run with --headless to draw without a window",
                display ? display : "", wayland ? wayland : "", driver);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

void set_es2_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

class sdl_context;
sdl_context* g_live = nullptr;  // the context last made, for windows that close

class sdl_context final : public gl_context {
 public:
  sdl_context(SDL_Window* hidden, SDL_GLContext context, unsigned generation)
      : hidden_(hidden), context_(context), generation_(generation) {}
  ~sdl_context() override {
    if (g_live == this) g_live = nullptr;
    if (is_current()) done_current();
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(hidden_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  const char* backend_name() const override { return "sdl"; }
  bool make_current() override { return make_current_on(hidden_); }
  void done_current() override { SDL_GL_MakeCurrent(nullptr, nullptr); }
  bool is_current() const override { return SDL_GL_GetCurrentContext() == context_; }
  void* get_proc_address(const char* name) override { return SDL_GL_GetProcAddress(name); }
  unsigned generation() const override { return generation_; }

  bool make_current_on(SDL_Window* window) {
    if (SDL_GL_GetCurrentContext() == context_ && SDL_GL_GetCurrentWindow() == window) return true;
    if (SDL_GL_MakeCurrent(window, context_) != 0) {
      log_message("gl", "SDL [context %u]: make current failed: %s", generation_, SDL_GetError());
      return false;
    }
    return true;
  }
  // A window that is going away hands the context back to the hidden one.
  void leave(SDL_Window* window) {
    if (is_current() && SDL_GL_GetCurrentWindow() == window) make_current();
  }

 private:
  SDL_Window* hidden_;
  SDL_GLContext context_;
  unsigned generation_;
};

class sdl_window final : public native_window {
 public:
  explicit sdl_window(SDL_Window* window) : window_(window) {}
  ~sdl_window() override {
    if (g_live) g_live->leave(window_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  int pixel_width() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
  }
  int pixel_height() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
  }
  float screen_scale() const override {
    int points = 0, h = 0;
    SDL_GetWindowSize(window_, &points, &h);
    int pixels = pixel_width();
    return points > 0 && pixels > 0 ? static_cast<float>(pixels) / static_cast<float>(points) : 1.0f;
  }
  bool bind_context(gl_context& ctx) override {
    auto* sdl = dynamic_cast<sdl_context*>(&ctx);
    if (!sdl) {
      log_message("gl", "window [sdl]: cannot draw with a %s context", ctx.backend_name());
      return false;
    }
    return sdl->make_current_on(window_);
  }
  unsigned framebuffer(gl_context&) override { return 0; }
  // A software swap waits until the frame is drawn and copied out. The
  // frame is handed to the rasteriser here (a flush) and swapped when the
  // next frame is about to draw, or when the shell asks.
  bool present(gl_context& ctx) override {
    if (!bind_context(ctx)) return false;
    finish_present();
    glFlush();
    count_present();
    pending_ = true;
    pending_generation_ = ctx.generation();
    return true;
  }
  void finish_present() override {
    if (!pending_) return;
    pending_ = false;
    if (!g_live || g_live->generation() != pending_generation_) return;
    if (!g_live->make_current_on(window_)) return;
    SDL_GL_SwapWindow(window_);
  }
  bool present_pending() const override { return pending_; }

  SDL_Window* sdl() const { return window_; }

 private:
  SDL_Window* window_;
  bool pending_ = false;  // a presented frame not swapped yet
  unsigned pending_generation_ = 0;
};

}  // namespace

std::unique_ptr<gl_context> create_sdl_context() {
  if (!init_video()) return nullptr;
  set_es2_attributes();
  SDL_Window* hidden = SDL_CreateWindow("zelko", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1,
                                        1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!hidden) {
    log_message("gl", "SDL [context]: no hidden window: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_GLContext context = SDL_GL_CreateContext(hidden);
  if (!context) {
    log_message("gl", "SDL [context]: no ES 2 context: %s", SDL_GetError());
    SDL_DestroyWindow(hidden);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  auto ctx = std::make_unique<sdl_context>(hidden, context, ++g_sdl_generation);
  if (!ctx->make_current()) return nullptr;
  g_live = ctx.get();
  return ctx;
}

std::unique_ptr<native_window> create_sdl_window(const char* title, int width, int height) {
  if (!init_video()) return nullptr;
  set_es2_attributes();
  SDL_Window* window =
      SDL_CreateWindow(title ? title : "zelko", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    log_message("gl", "window [sdl %dx%d]: cannot create: %s", width, height, SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::make_unique<sdl_window>(window);
}

}  // namespace zelko::platform
