#include "platform/headless/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/log.h"

namespace zelko::platform {

namespace {

// One EGL display for the process, opened with the first context and closed
// with the last context or window that uses it.
struct egl_display {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  bool surfaceless = false;  // contexts may be current without a surface
  int users = 0;
  unsigned generation = 0;
  // EGL_KHR_fence_sync, looked up once with the display; create is null
  // where the driver lacks it, and presenting then finishes every frame.
  PFNEGLCREATESYNCKHRPROC create_sync = nullptr;
  PFNEGLDESTROYSYNCKHRPROC destroy_sync = nullptr;
  PFNEGLCLIENTWAITSYNCKHRPROC client_wait_sync = nullptr;
  PFNEGLGETSYNCATTRIBKHRPROC get_sync_attrib = nullptr;
};
egl_display g_egl;

bool has_word(const char* list, const char* word) {
  if (!list) return false;
  size_t n = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
    bool start = p == list || p[-1] == ' ';
    bool end = p[n] == '\0' || p[n] == ' ';
    if (start && end) return true;
  }
  return false;
}

void load_fence_calls(EGLDisplay d) {
  if (!has_word(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_fence_sync")) return;
  auto create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
  auto destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
  auto wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
  auto attrib = reinterpret_cast<PFNEGLGETSYNCATTRIBKHRPROC>(eglGetProcAddress("eglGetSyncAttribKHR"));
  if (!create || !destroy || !wait || !attrib) return;
  g_egl.create_sync = create;
  g_egl.destroy_sync = destroy;
  g_egl.client_wait_sync = wait;
  g_egl.get_sync_attrib = attrib;
}

EGLDisplay open_display(bool* surfaceless_platform) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  *surfaceless_platform = false;
  if (has_word(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
      *surfaceless_platform = true;
      return d;
    }
    log_message("gl", "EGL [surfaceless]: cannot initialise (0x%x), trying the default display",
                eglGetError());
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

bool acquire_display() {
  if (g_egl.display != EGL_NO_DISPLAY) {
    ++g_egl.users;
    return true;
  }
  bool surfaceless_platform = false;
  EGLDisplay d = open_display(&surfaceless_platform);
  if (d == EGL_NO_DISPLAY) {
    log_message("gl", "EGL [display]: no display could be initialised (0x%x)", eglGetError());
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    log_message("gl", "EGL [display]: the ES API is not available (0x%x)", eglGetError());
    eglTerminate(d);
    return false;
  }
  const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                          EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                          EGL_DEPTH_SIZE, 16, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(d, attrs, &config, 1, &count) || count < 1) {
    log_message("gl", "EGL [config]: no RGBA8 ES 2 pbuffer configuration (0x%x)", eglGetError());
    eglTerminate(d);
    return false;
  }
  g_egl.display = d;
  g_egl.config = config;
  g_egl.surfaceless = has_word(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
  load_fence_calls(d);
  g_egl.users = 1;
  log_message("gl", "EGL [display]: %s platform, EGL %s, surfaceless contexts %s, fences %s",
              surfaceless_platform ? "surfaceless" : "default", eglQueryString(d, EGL_VERSION),
              g_egl.surfaceless ? "yes" : "no", g_egl.create_sync ? "yes" : "no");
  return true;
}

// The display stays initialised for the rest of the process once opened:
// terminating and reopening it for every device loss costs a driver load and
// leaves driver state behind each time.
void release_display() {
  if (--g_egl.users > 0) return;
  eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

EGLSurface make_pbuffer(int width, int height) {
  const EGLint attrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  return eglCreatePbufferSurface(g_egl.display, g_egl.config, attrs);
}

// A frame handed on by a window's present: the fence that signals when the
// context has finished drawing it.
struct frame_fence {
  EGLSyncKHR sync = EGL_NO_SYNC_KHR;
  EGLContext context = EGL_NO_CONTEXT;
};

void destroy_fence(frame_fence& f) {
  if (f.sync != EGL_NO_SYNC_KHR) g_egl.destroy_sync(g_egl.display, f.sync);
  f = frame_fence{};
}

// Blocks until the frame is drawn, then lets go of its fence.
void finish_fence(frame_fence& f) {
  if (f.sync == EGL_NO_SYNC_KHR) return;
  if (g_egl.client_wait_sync(g_egl.display, f.sync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR) ==
      EGL_FALSE) {
    log_message("gl", "EGL [fence]: wait failed (0x%x), finishing instead", eglGetError());
    glFinish();
  }
  destroy_fence(f);
}

// The live windows' fences, so that a context going away takes the fences of
// its frames with it.
std::vector<frame_fence*> g_fences;

void forget_frames_of(EGLContext context) {
  for (frame_fence* f : g_fences)
    if (f->context == context) destroy_fence(*f);
}

class egl_context final : public gl_context {
 public:
  egl_context(EGLContext context, EGLSurface own_surface, unsigned generation)
      : context_(context), own_surface_(own_surface), generation_(generation) {}
  ~egl_context() override {
    forget_frames_of(context_);
    if (eglGetCurrentContext() == context_) done_current();
    eglDestroyContext(g_egl.display, context_);
    if (own_surface_ != EGL_NO_SURFACE) eglDestroySurface(g_egl.display, own_surface_);
    release_display();
  }

  const char* backend_name() const override { return "headless"; }
  bool make_current() override { return make_current_on(own_surface_); }
  void done_current() override {
    eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  bool is_current() const override { return eglGetCurrentContext() == context_; }
  void* get_proc_address(const char* name) override {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
  }
  unsigned generation() const override { return generation_; }

  bool make_current_on(EGLSurface surface) {
    if (eglGetCurrentContext() == context_ && eglGetCurrentSurface(EGL_DRAW) == surface) return true;
    if (!eglMakeCurrent(g_egl.display, surface, surface, context_)) {
      log_message("gl", "EGL [context %u]: make current failed (0x%x)", generation_, eglGetError());
      return false;
    }
    return true;
  }

 private:
  EGLContext context_;
  EGLSurface own_surface_;  // a 1x1 pbuffer when surfaceless contexts are missing
  unsigned generation_;
};

class egl_window final : public native_window {
 public:
  egl_window(EGLSurface surface, int width, int height)
      : surface_(surface), width_(width), height_(height) {
    g_fences.push_back(&in_flight_);
  }
  ~egl_window() override {
    g_fences.erase(std::find(g_fences.begin(), g_fences.end(), &in_flight_));
    destroy_fence(in_flight_);
    if (eglGetCurrentSurface(EGL_DRAW) == surface_) {
      // Keep the context usable: move it back to nothing (or its own surface).
      EGLContext current = eglGetCurrentContext();
      eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                     g_egl.surfaceless ? current : EGL_NO_CONTEXT);
    }
    eglDestroySurface(g_egl.display, surface_);
    release_display();
  }

  int pixel_width() const override { return width_; }
  int pixel_height() const override { return height_; }
  bool bind_context(gl_context& ctx) override {
    auto* egl = dynamic_cast<egl_context*>(&ctx);
    if (!egl) {
      log_message("gl", "window [headless]: cannot draw with a %s context", ctx.backend_name());
      return false;
    }
    return egl->make_current_on(surface_);
  }
  unsigned framebuffer(gl_context&) override { return 0; }
  // Nothing shows an offscreen surface, so nothing would ever wait for its
  // frames: llvmpipe would queue the rendering work of every frame drawn
  // back to back and grow without bound. Presenting does what a
  // double-buffered swap chain does instead: the frame just drawn goes to the
  // rasteriser (making its fence flushes it) and the one before it must be
  // finished, so one frame is drawn while the next is prepared and at most
  // one is outstanding. Reading pixels back waits for the frame by itself.
  // Without fences every frame is finished here.
  bool present(gl_context& ctx) override {
    auto* egl = dynamic_cast<egl_context*>(&ctx);
    if (!egl || !egl->make_current_on(surface_)) return false;
    count_present();
    if (!g_egl.create_sync) {
      glFinish();
      return true;
    }
    EGLSyncKHR sync = g_egl.create_sync(g_egl.display, EGL_SYNC_FENCE_KHR, nullptr);
    if (sync == EGL_NO_SYNC_KHR) {
      log_message("gl", "EGL [fence]: none could be made (0x%x), finishing the frame", eglGetError());
      finish_fence(in_flight_);
      glFinish();
      return true;
    }
    finish_fence(in_flight_);
    in_flight_.sync = sync;
    in_flight_.context = eglGetCurrentContext();
    return true;
  }

  void finish_present() override { finish_fence(in_flight_); }

  // Frames handed on whose drawing has not finished yet.
  int unfinished_frames() const {
    if (in_flight_.sync == EGL_NO_SYNC_KHR) return 0;
    EGLint status = EGL_SIGNALED_KHR;
    g_egl.get_sync_attrib(g_egl.display, in_flight_.sync, EGL_SYNC_STATUS_KHR, &status);
    return status == EGL_SIGNALED_KHR ? 0 : 1;
  }
  bool holds_fence() const { return in_flight_.sync != EGL_NO_SYNC_KHR; }

 private:
  EGLSurface surface_;
  int width_;
  int height_;
  frame_fence in_flight_;  // the last frame presented, until the next present
};

}  // namespace

std::unique_ptr<gl_context> create_egl_context() {
  if (!acquire_display()) return nullptr;
  const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(g_egl.display, g_egl.config, EGL_NO_CONTEXT, attrs);
  if (context == EGL_NO_CONTEXT) {
    log_message("gl", "EGL [context]: no ES 2 context (0x%x)", eglGetError());
    release_display();
    return nullptr;
  }
  EGLSurface own = EGL_NO_SURFACE;
  if (!g_egl.surfaceless) {
    own = make_pbuffer(1, 1);
    if (own == EGL_NO_SURFACE) {
      log_message("gl", "EGL [context]: no pbuffer for a context without surface (0x%x)",
                  eglGetError());
      eglDestroyContext(g_egl.display, context);
      release_display();
      return nullptr;
    }
  }
  auto ctx = std::make_unique<egl_context>(context, own, ++g_egl.generation);
  if (!ctx->make_current()) return nullptr;
  return ctx;
}

int egl_unfinished_frames(const native_window& window) {
  auto* w = dynamic_cast<const egl_window*>(&window);
  return w ? w->unfinished_frames() : 0;
}

bool egl_holds_frame_fence(const native_window& window) {
  auto* w = dynamic_cast<const egl_window*>(&window);
  return w && w->holds_fence();
}

bool egl_has_fences() { return g_egl.create_sync != nullptr; }

std::unique_ptr<native_window> create_egl_window(int width, int height) {
  if (!acquire_display()) return nullptr;
  EGLSurface surface = make_pbuffer(width, height);
  if (surface == EGL_NO_SURFACE) {
    log_message("gl", "window [headless %dx%d]: no pbuffer surface (0x%x)", width, height,
                eglGetError());
    release_display();
    return nullptr;
  }
  return std::make_unique<egl_window>(surface, width, height);
}

}  // namespace zelko::platform
