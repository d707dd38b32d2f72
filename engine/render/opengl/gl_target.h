// Render targets and the window flipper on GL ES 2.
//
// An offscreen target is a framebuffer with an RGBA8 colour texture; it
// rebuilds its framebuffer when it is bound in a context newer than the one
// that made it (the colour texture is restored by the host's registry). The
// window target draws into the framebuffer of a platform window through its
// flipper.
// Ownership: an offscreen target holds its colour texture. The flipper holds
// one counted reference to its window target and gives up only that one on a
// resize or its own end; a window target that outlives its flipper is
// detached and draws nothing. The flipper keeps a plain pointer to the
// platform window, which its creator keeps alive.
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "foundation/fcounter.h"
#include "render/render_server.h"

namespace zelko::platform {
class native_window;
}

namespace zelko::render {

class pGLHost;
class gl_fliper;

// GL blend factor of a table index (above 9: GL_ONE) and blend equation of an
// index (0 and 1 add, 2 subtract, 3 reverse subtract, above 3 add).
int blendFactorOf(int index);
int blendEquationOf(int index);

class gl_target : public render_target {
 public:
  // Offscreen.
  gl_target(pGLHost* host, int width, int height);
  // Window target of a flipper.
  gl_target(pGLHost* host, gl_fliper* fliper, int width, int height);
  ~gl_target() override;

  bool first_use() override;
  void clear(uint32_t argb) override;
  void set_blend(void* unused, int equation, int src, int dst) override;
  void use_effect(pRenderEffect* effect) override;
  void render_mesh(pRenderMesh* mesh) override;
  int width() override { return width_; }
  int height() override { return height_; }
  pPtr<pRenderTexture> as_texture() override;
  const char* className() override { return "gl_target"; }

  // Binds this target's framebuffer; false when there is nothing to bind
  // (device lost, or a window target whose flipper is gone).
  bool bind();
  // The flipper is letting go of this window target.
  void detach();
  // Carries out a clear held back for the window (see clear()); the
  // flipper calls it before a present.
  void apply_pending_clear();
  bool is_window() const { return is_window_; }
  unsigned framebuffer() const { return framebuffer_; }

 private:
  void build_framebuffer();
  void delete_framebuffer();
  // Makes this target current and bound; false when it cannot draw. To draw
  // into the window, its frame handed on by the last present is shown first.
  bool make_current(bool to_draw = true);

  fcounter counter_{"gl_target", static_cast<int>(sizeof(gl_target))};
  pGLHost* host_;
  int32_t width_;
  int32_t height_;
  uint32_t framebuffer_ = 0;
  pPtr<pRenderTexture> colour_;
  gl_fliper* fliper_ = nullptr;
  bool used_ = false;
  bool is_window_ = false;
  bool clear_pending_ = false;  // a window clear waits for the next drawing
  uint32_t pending_argb_ = 0;
  unsigned generation_ = 0;  // context that made framebuffer_
};

class gl_fliper : public render_window_fliper {
 public:
  gl_fliper(pGLHost* host, platform::native_window* window);
  ~gl_fliper() override;

  void present() override;
  render_target* resize(int width, int height) override;
  render_target* get_target() override { return target_.get(); }
  float width() override { return static_cast<float>(width_); }
  float height() override { return static_cast<float>(height_); }
  const char* className() override { return "gl_fliper"; }

  // Makes the context current on the window and binds its framebuffer.
  bool bind();
  // Shows the frame the window holds back since the last present (a window
  // may hand a frame on and swap it later); called before the next drawing.
  void before_drawing();
  // The window still holds back the last presented frame.
  bool holds_frame() const { return handed_on_; }
  platform::native_window* window() const { return window_; }

 private:
  fcounter counter_{"gl_fliper", static_cast<int>(sizeof(gl_fliper))};
  pGLHost* host_;
  pPtr<gl_target> target_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  platform::native_window* window_;
  bool handed_on_ = false;  // the window holds back the last presented frame
};

}  // namespace zelko::render
