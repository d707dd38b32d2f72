// The GL ES 2 context and the native window it draws into.
//
// The engine's render server makes its context during the application's
// init, before any window exists; the main window is made later and the
// context is then made current on it. Two backends provide both:
//   - headless: EGL on Mesa's surfaceless platform (a 1x1 pbuffer where the
//     surfaceless context is missing); a window is an offscreen framebuffer of
//     the requested size whose last frame stays readable.
//   - sdl: an SDL2 window with an ES 2 context (created on a hidden 1x1
//     window first, so it exists before the visible one).
//
// Threads: main thread only; the context is current on the main thread.
// Ownership: callers own what the factories return (std::unique_ptr).
// Sizes are in pixels.
#pragma once

#include <cstdint>
#include <memory>

namespace zelko::platform {

enum class gl_backend { headless, sdl };

// Which backend the next context and window come from; headless by default.
// The application selects sdl when it runs in a window.
void select_gl_backend(gl_backend backend);
gl_backend selected_gl_backend();

class native_window;

class gl_context {
 public:
  virtual ~gl_context() = default;

  // "headless" or "sdl".
  virtual const char* backend_name() const = 0;
  // Makes this context current on the calling thread (on its own hidden
  // surface, or none). False when the backend refuses.
  virtual bool make_current() = 0;
  // Leaves the calling thread without a current context.
  virtual void done_current() = 0;
  virtual bool is_current() const = 0;
  // Extension entry points (eglGetProcAddress and the like); null when missing.
  virtual void* get_proc_address(const char* name) = 0;
  // Raised each time a context is made, process-wide: objects that belong to a
  // context (a headless window's framebuffer) know when theirs is gone.
  virtual unsigned generation() const = 0;
};

class native_window {
 public:
  virtual ~native_window() = default;

  virtual int pixel_width() const = 0;
  virtual int pixel_height() const = 0;
  // Pixels per point of the window system's coordinates (its input
  // positions); 1 where they are the same.
  virtual float screen_scale() const { return 1.0f; }
  // Makes ctx current drawing to this window. ctx must come from the same
  // backend.
  virtual bool bind_context(gl_context& ctx) = 0;
  // The GL framebuffer that shows in this window (0 for an on-screen default
  // framebuffer). Needs ctx current through bind_context.
  virtual unsigned framebuffer(gl_context& ctx) = 0;
  // Shows the frame drawn into framebuffer(): a buffer swap on screen;
  // headless the frame stays readable and the present waits only for the
  // frame before it. A window whose swap would hold the caller until the
  // frame is drawn may hand the frame on here instead (it goes to the
  // rasteriser at once) and swap it at finish_present, so that what comes
  // before the next frame's drawing is prepared while this one is drawn.
  virtual bool present(gl_context& ctx) = 0;
  // Completes the frame the last present handed on: swaps a frame held back,
  // or waits until the last frame is drawn; nothing when nothing is
  // outstanding. A frame of a context that has gone away is dropped.
  virtual void finish_present() {}
  // A frame held back waits to be swapped: the render server completes it
  // before it draws into the window again (a read still sees it), and the
  // shell when no frame of its own follows soon.
  virtual bool present_pending() const { return false; }

  // Frames given to present so far.
  uint64_t presented_frames() const { return presented_; }

 protected:
  void count_present() { ++presented_; }

 private:
  uint64_t presented_ = 0;
};

// A new context of the selected backend, made current; null, with a log line
// under "gl" giving the reason, when no backend can make one. An sdl
// selection that fails falls back to headless and says so.
std::unique_ptr<gl_context> create_gl_context();

// A new window of the given backend, or null with a log line.
std::unique_ptr<native_window> create_native_window(gl_backend backend, const char* title,
                                                    int width, int height);

}  // namespace zelko::platform
