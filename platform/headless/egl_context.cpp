#include "platform/headless/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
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

void load_fence_calls(EGLDisplay d, egl_display& out) {
  if (!has_word(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_fence_sync")) return;
  auto create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
  auto destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
  auto wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
  auto attrib = reinterpret_cast<PFNEGLGETSYNCATTRIBKHRPROC>(eglGetProcAddress("eglGetSyncAttribKHR"));
  if (!create || !destroy || !wait || !attrib) return;
  out.create_sync = create;
  out.destroy_sync = destroy;
  out.client_wait_sync = wait;
  out.get_sync_attrib = attrib;
}

// Log lines of a bring-up, said when its result is taken. A bring-up that
// runs on the helper thread keeps them until the main thread takes over, so
// the log reads the same as when the main thread does the work itself.
using pending_lines = std::vector<std::string>;

void say(pending_lines* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void say(pending_lines* out, const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  if (out) {
    out->emplace_back(line);
  } else {
    log_message("gl", "%s", line);
  }
}

void say_all(const pending_lines& lines) {
  for (const std::string& line : lines) log_message("gl", "%s", line.c_str());
}

EGLDisplay open_display(bool* surfaceless_platform, pending_lines* lines) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  *surfaceless_platform = false;
  if (has_word(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
      *surfaceless_platform = true;
      return d;
    }
    say(lines, "EGL [surfaceless]: cannot initialise (0x%x), trying the default display", eglGetError());
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

// Opens and initialises the display and chooses its configuration: the
// driver (and the code generator it loads) comes in here. Fills `out` but
// leaves its user count alone; false when there is no usable display.
bool open_egl(egl_display& out, pending_lines* lines) {
  bool surfaceless_platform = false;
  EGLDisplay d = open_display(&surfaceless_platform, lines);
  if (d == EGL_NO_DISPLAY) {
    say(lines, "EGL [display]: no display could be initialised (0x%x)", eglGetError());
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    say(lines, "EGL [display]: the ES API is not available (0x%x)", eglGetError());
    eglTerminate(d);
    return false;
  }
  const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                          EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                          EGL_DEPTH_SIZE, 16, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(d, attrs, &config, 1, &count) || count < 1) {
    say(lines, "EGL [config]: no RGBA8 ES 2 pbuffer configuration (0x%x)", eglGetError());
    eglTerminate(d);
    return false;
  }
  out.display = d;
  out.config = config;
  out.surfaceless = has_word(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
  load_fence_calls(d, out);
  say(lines, "EGL [display]: %s platform, EGL %s, surfaceless contexts %s, fences %s",
      surfaceless_platform ? "surfaceless" : "default", eglQueryString(d, EGL_VERSION),
      out.surfaceless ? "yes" : "no", out.create_sync ? "yes" : "no");
  return true;
}

EGLSurface make_pbuffer(const egl_display& e, int width, int height) {
  const EGLint attrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  return eglCreatePbufferSurface(e.display, e.config, attrs);
}

// A context's EGL handles, or the lines that say why there is none.
struct early_context {
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface own_surface = EGL_NO_SURFACE;
  pending_lines lines;
};

// Makes an ES 2 context of the opened display `e`, with a 1x1 pbuffer of
// its own where contexts cannot be current without a surface.
bool make_egl_context(const egl_display& e, early_context& out, pending_lines* lines) {
  const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(e.display, e.config, EGL_NO_CONTEXT, attrs);
  if (context == EGL_NO_CONTEXT) {
    say(lines, "EGL [context]: no ES 2 context (0x%x)", eglGetError());
    return false;
  }
  EGLSurface own = EGL_NO_SURFACE;
  if (!e.surfaceless) {
    own = make_pbuffer(e, 1, 1);
    if (own == EGL_NO_SURFACE) {
      say(lines, "EGL [context]: no pbuffer for a context without surface (0x%x)", eglGetError());
      eglDestroyContext(e.display, context);
      return false;
    }
  }
  out.context = context;
  out.own_surface = own;
  return true;
}

// The bring-up on the helper thread, in two stages. The first opens the
// display and makes the first context; the main thread waits for it where
// it first needs either and takes both over (the context was never current
// on the helper). The second goes on beside the main thread's own start: on
// a throwaway context it compiles, links and draws once with a small
// textured, blended program, so that the driver's one-time costs (its
// shader compiler's built-in functions, the code generator's set-up) are
// paid before the first frame compiles and draws with the engine's own.
// Nothing of it is kept but what the driver keeps for the process.
struct egl_bringup {
  std::mutex lock;
  std::condition_variable changed;
  std::thread worker;
  // Under lock: the stages done so far.
  bool display_ready = false;
  bool context_ready = false;
  // Written by the helper before it sets the flag of their stage; then
  // read and taken by the main thread alone.
  bool opened = false;
  egl_display display;
  pending_lines display_lines;
  bool have_context = false;
  early_context context;
  // Main thread; the helper reads context_taken only once main_settled is
  // set after it.
  bool display_taken = false;
  bool context_taken = false;
  // Under lock: the main thread has made the context current, or will not
  // ask for it any more. Making a context holds the display's lock for as
  // long as it takes, so the helper makes its throwaway one only then,
  // instead of holding up the main thread's first calls.
  bool main_settled = false;
};
egl_bringup* g_bringup = nullptr;

void warm_driver(const egl_display& e);

// The helper thread allocates from a malloc arena of its own, and glibc
// grows such an arena by just what each allocation lacks: loading the
// driver and compiling on it took over two thousand single-page mprotect
// calls, each holding the process's memory-map lock that the main thread's
// page faults wait for. Growing the arena once, by more than the bring-up
// uses, lets it allocate from memory the arena already has (the program
// keeps freed memory of that size rather than trimming it).
void grow_thread_arena() {
  void* volatile block = std::malloc(16u << 20);
  std::free(block);
}

void run_bringup(egl_bringup* b) {
  grow_thread_arena();
  egl_display display;
  pending_lines display_lines;
  bool opened = open_egl(display, &display_lines);
  {
    std::lock_guard<std::mutex> hold(b->lock);
    b->opened = opened;
    b->display = display;
    b->display_lines = std::move(display_lines);
    b->display_ready = true;
    if (!opened) b->context_ready = true;
  }
  b->changed.notify_all();
  if (!opened) {
    eglReleaseThread();
    return;
  }
  early_context context;
  bool have_context = make_egl_context(display, context, &context.lines);
  {
    std::lock_guard<std::mutex> hold(b->lock);
    b->have_context = have_context;
    b->context = std::move(context);
    b->context_ready = true;
  }
  b->changed.notify_all();
  bool warm = false;
  {
    std::unique_lock<std::mutex> hold(b->lock);
    b->changed.wait(hold, [b] { return b->main_settled; });
    warm = have_context && b->context_taken;
  }
  if (warm) warm_driver(display);
  eglReleaseThread();
}

// Tells the helper that the main thread is done with its first EGL calls
// (or with the bring-up altogether). Main thread.
void settle_main(egl_bringup* b) {
  {
    std::lock_guard<std::mutex> hold(b->lock);
    b->main_settled = true;
  }
  b->changed.notify_all();
}

// Waits until the bring-up has done the stage that `flag` says; null when
// no bring-up was started. Main thread.
egl_bringup* bringup_wait(bool egl_bringup::*flag) {
  egl_bringup* b = g_bringup;
  if (!b) return nullptr;
  std::unique_lock<std::mutex> hold(b->lock);
  b->changed.wait(hold, [b, flag] { return b->*flag; });
  return b;
}

bool acquire_display() {
  if (g_egl.display != EGL_NO_DISPLAY) {
    ++g_egl.users;
    return true;
  }
  egl_bringup* b = bringup_wait(&egl_bringup::display_ready);
  if (b && !b->display_taken) {
    // What the helper thread found, said now as if found here.
    b->display_taken = true;
    say_all(b->display_lines);
    if (!b->opened) return false;
    const unsigned generation = g_egl.generation;
    g_egl = b->display;
    g_egl.generation = generation;
    g_egl.users = 1;
    return true;
  }
  egl_display opened;
  if (!open_egl(opened, nullptr)) return false;
  opened.generation = g_egl.generation;
  g_egl = opened;
  g_egl.users = 1;
  return true;
}

// The display stays initialised for the rest of the process once opened:
// terminating and reopening it for every device loss costs a driver load and
// leaves driver state behind each time.
void release_display() {
  if (--g_egl.users > 0) return;
  eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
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

namespace {

// The warming program: a textured quad vertex shader and a fragment shader
// that multiplies the texture by the vertex colour, what a sprite draws with.
const char* const k_warm_vertex =
    "attribute vec4 a_position;\n"
    "attribute vec4 a_color;\n"
    "attribute vec2 a_uv;\n"
    "uniform mat4 u_matrix;\n"
    "varying vec4 v_color;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  v_color = a_color;\n"
    "  v_uv = a_uv;\n"
    "  gl_Position = a_position * u_matrix;\n"
    "}\n";
const char* const k_warm_fragment =
    "precision mediump float;\n"
    "uniform sampler2D u_texture;\n"
    "varying vec4 v_color;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(u_texture, v_uv) * v_color;\n"
    "}\n";

GLuint warm_shader(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

void warm_draw() {
  GLuint vs = warm_shader(GL_VERTEX_SHADER, k_warm_vertex);
  GLuint fs = warm_shader(GL_FRAGMENT_SHADER, k_warm_fragment);
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "a_position");
  glBindAttribLocation(program, 1, "a_color");
  glBindAttribLocation(program, 2, "a_uv");
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);

  // A small framebuffer of its own: a surfaceless context has none.
  GLuint target = 0, source = 0, framebuffer = 0;
  const uint32_t pixels[4] = {0xffffffffu, 0xff0000ffu, 0xff00ff00u, 0x80ff0000u};
  glGenTextures(1, &source);
  glBindTexture(GL_TEXTURE_2D, source);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

  if (linked == GL_TRUE && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    struct vertex {
      float x, y, z;
      uint32_t color;
      float u, v;
    };
    const vertex quad[4] = {{-1, -1, 0, 0xffffffffu, 0, 0},
                            {1, -1, 0, 0xffffffffu, 1, 0},
                            {-1, 1, 0, 0xffffffffu, 0, 1},
                            {1, 1, 0, 0xffffffffu, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glViewport(0, 0, 16, 16);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "u_matrix"), 1, GL_FALSE, identity);
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(vertex), &quad[0].x);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(vertex), &quad[0].color);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(vertex), &quad[0].u);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);
    glFinish();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glDeleteTextures(1, &source);
  glUseProgram(0);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
}

void warm_driver(const egl_display& e) {
  early_context warm;
  if (!make_egl_context(e, warm, &warm.lines)) return;
  if (eglMakeCurrent(e.display, warm.own_surface, warm.own_surface, warm.context)) {
    warm_draw();
    eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(e.display, warm.context);
  if (warm.own_surface != EGL_NO_SURFACE) eglDestroySurface(e.display, warm.own_surface);
}

// A process that ends while the helper still works (a script's os.exit, a
// start that fails and calls exit) must wait for it before anything is torn
// down: compiling the warm-up program registers the driver's own exit
// handlers as it goes, so an exit handler of ours, registered before, would
// run only after those had destroyed what the helper was using. exit runs
// the destructors of the exiting thread's thread-local objects before any
// exit handler, so the thread that starts the bring-up holds one.
struct finish_on_thread_exit {
  ~finish_on_thread_exit() { finish_egl_bringup(); }
};

}  // namespace

bool start_egl_bringup() {
  if (g_bringup || g_egl.display != EGL_NO_DISPLAY) return false;
  static thread_local finish_on_thread_exit guard;
  (void)guard;
  g_bringup = new egl_bringup;
  try {
    g_bringup->worker = std::thread(run_bringup, g_bringup);
  } catch (const std::exception& e) {
    // The system refused the thread (a limit on threads or memory): the
    // first context opens the display itself, as it does with no bring-up.
    log_message("gl", "EGL [display]: no thread to open it ahead (%s); it opens with the first context", e.what());
    delete g_bringup;
    g_bringup = nullptr;
    return false;
  }
  return true;
}

void finish_egl_bringup() {
  egl_bringup* b = g_bringup;
  if (!b) return;
  settle_main(b);
  if (b->worker.joinable()) b->worker.join();
  // A context made ahead that nothing took goes; the display stays
  // initialised, as every display here does.
  if (b->have_context && !b->context_taken) {
    eglDestroyContext(b->display.display, b->context.context);
    if (b->context.own_surface != EGL_NO_SURFACE)
      eglDestroySurface(b->display.display, b->context.own_surface);
  }
  g_bringup = nullptr;
  delete b;
}

std::unique_ptr<gl_context> create_egl_context() {
  if (!acquire_display()) return nullptr;
  early_context made;
  egl_bringup* b = bringup_wait(&egl_bringup::context_ready);
  if (b && !b->context_taken && b->opened && b->display_taken) {
    // The context the helper thread made, with what it had to say.
    b->context_taken = true;
    say_all(b->context.lines);
    if (b->have_context) made = b->context;
  } else {
    make_egl_context(g_egl, made, nullptr);
  }
  if (made.context == EGL_NO_CONTEXT) {
    release_display();
    if (b) settle_main(b);
    return nullptr;
  }
  auto ctx = std::make_unique<egl_context>(made.context, made.own_surface, ++g_egl.generation);
  const bool current = ctx->make_current();
  if (b) settle_main(b);
  if (!current) return nullptr;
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
  EGLSurface surface = make_pbuffer(g_egl, width, height);
  if (surface == EGL_NO_SURFACE) {
    log_message("gl", "window [headless %dx%d]: no pbuffer surface (0x%x)", width, height,
                eglGetError());
    release_display();
    return nullptr;
  }
  return std::make_unique<egl_window>(surface, width, height);
}

}  // namespace zelko::platform
