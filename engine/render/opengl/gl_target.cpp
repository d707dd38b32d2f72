/*
 * Offscreen and window render targets, and the window flipper, for GL ES 2. An offscreen target
 * holds a colour texture made by the host and builds a framebuffer on it, stamped with the host's
 * context generation so that a bind in a newer context builds it again. A window target binds
 * through its flipper, which makes the context current on the platform window and binds that
 * window's framebuffer. Every drawing or read goes through make_current: it shows a frame the
 * window still holds back, makes the target the host's current one, and runs any clear that
 * clear() held back. Temporary framebuffer bindings end with restore_framebuffer, so the host's
 * target cache stays true.
 */
#include "render/opengl/gl_target.h"

#include <GLES2/gl2.h>

#include "foundation/log.h"
#include "platform/gl_context.h"
#include "render/opengl/gl_effect.h"
#include "render/opengl/gl_host.h"
#include "render/opengl/gl_mesh.h"
#include "render/opengl/gl_texture.h"

namespace zelko::render {

// Index 0..9 picks from the table in order: index 4 gives GL_SRC_ALPHA and 5 gives
// GL_ONE_MINUS_SRC_ALPHA. A negative index also gives GL_ONE.
int blendFactorOf(int index) {
  static const int k_factors[] = {GL_ZERO,      GL_ONE,           GL_SRC_COLOR,
                                  GL_ONE_MINUS_SRC_COLOR,         GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,         GL_DST_COLOR,
                                  GL_ONE_MINUS_DST_COLOR,         GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA};
  if (index < 0 || index > 9) return GL_ONE;
  return k_factors[index];
}

// set_blend never passes 0 here, because it turns blending off for that value instead.
int blendEquationOf(int index) {
  switch (index) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    default: return GL_FUNC_ADD;
  }
}

// ---- targets ----

gl_target::gl_target(pGLHost* host, int width, int height)
    : host_(host), width_(width), height_(height) {
  // The texture comes from the host, so the host's registry restores it after a device loss.
  // build_framebuffer then attaches it.
  colour_ = host_->new_texture(width, height, pf_rgba8);
  build_framebuffer();
}

// A window target has no colour texture or framebuffer of its own; it binds through the flipper.
gl_target::gl_target(pGLHost* host, gl_fliper* fliper, int width, int height)
    : host_(host), width_(width), height_(height), fliper_(fliper), used_(true), is_window_(true) {}

gl_target::~gl_target() {
  // The host's current-target pointer is cleared first, so it never names a target that is being
  // destroyed.
  if (host_->current_target() == this) host_->set_cur_target(nullptr);
  delete_framebuffer();
  colour_.release();
  counter_.dec();
}

// While the device is lost, or without a colour texture, framebuffer_ stays 0 and bind answers
// false. An incomplete status is only logged, and the name is kept.
void gl_target::build_framebuffer() {
  if (host_->is_device_lost() || !colour_) return;
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glBindTexture(GL_TEXTURE_2D, colour_->gl_name());
  gl_check_error("bind fbo");
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_->gl_name(), 0);
  gl_check_error("bind fbo");
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    log_message("gl", "gl_target [%dx%d]: framebuffer incomplete (%x)", width_, height_, status);
  glBindTexture(GL_TEXTURE_2D, 0);
  // bind compares this generation with the host's to detect a name made in an older context.
  generation_ = host_->generation();
  // Back to what the current-target cache says is bound.
  host_->restore_framebuffer();
}

void gl_target::delete_framebuffer() {
  // A name from an older generation means nothing in the current context, so it is only forgotten,
  // not deleted.
  if (framebuffer_ && !host_->is_device_lost() && generation_ == host_->generation()) {
    glDeleteFramebuffers(1, &framebuffer_);
    host_->restore_framebuffer();
  }
  framebuffer_ = 0;
}

bool gl_target::bind() {
  if (host_->is_device_lost()) return false;
  if (is_window_) {
    if (!fliper_) return false;
    return fliper_->bind();
  }
  if (!colour_) return false;
  // A zero name also covers a build that was skipped earlier while the device was lost.
  if (framebuffer_ == 0 || generation_ != host_->generation()) {
    // Made before the current context: its framebuffer name means nothing now.
    framebuffer_ = 0;
    build_framebuffer();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  // false when build_framebuffer made no name.
  return framebuffer_ != 0;
}

// is_window_ stays true, so after this call make_current logs and refuses. A pending clear is
// dropped because it could never run.
void gl_target::detach() {
  if (host_->current_target() == this) host_->set_cur_target(nullptr);
  fliper_ = nullptr;
  clear_pending_ = false;
}

// Every refusal drops the pending clear, so it never runs on a later frame.
bool gl_target::make_current(bool to_draw) {
  if (host_->is_device_lost()) {
    clear_pending_ = false;
    return false;
  }
  if (is_window_ && !fliper_) {
    clear_pending_ = false;
    log_message("gl", "gl_target [%dx%d]: window target without its flipper draws nothing", width_,
                height_);
    return false;
  }
  // The window's last frame is shown before anything draws over it; a read
  // still sees it, unless a clear is waiting, which the read must see.
  if ((to_draw || clear_pending_) && fliper_) fliper_->before_drawing();
  host_->set_cur_target(this);
  if (clear_pending_) {
    clear_pending_ = false;
    host_->set_clear_color(pending_argb_);
    // Depth is cleared together with colour, as in clear().
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl_check_error("gl_target::clear");
  }
  return true;
}

void gl_target::apply_pending_clear() {
  if (clear_pending_) make_current();
}

// Only an offscreen target ever answers true, and only on its first call: successive calls give
// true, false, false.
bool gl_target::first_use() {
  if (is_window_) return false;
  bool first = !used_;
  used_ = true;
  return first;
}

void gl_target::clear(uint32_t argb) {
  // A window that still holds back its last frame would have to show it
  // now, and wait for it to be drawn, before the clear. The clear waits
  // instead until the first drawing, read or present of this frame, so the
  // work that only fills vertex blocks runs while the last frame is drawn.
  if (is_window_ && fliper_ && fliper_->holds_frame() && !host_->is_device_lost()) {
    clear_pending_ = true;
    pending_argb_ = argb;
    return;
  }
  if (!make_current()) return;
  host_->set_clear_color(argb);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl_check_error("gl_target::clear");
}

// Example: equation 1, src 4, dst 5 enables blending with GL_FUNC_ADD, GL_SRC_ALPHA and
// GL_ONE_MINUS_SRC_ALPHA.
void gl_target::set_blend(void*, int equation, int src, int dst) {
  if (host_->is_device_lost()) return;
  if (equation == 0) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  glBlendEquation(static_cast<GLenum>(blendEquationOf(equation)));
  glBlendFunc(static_cast<GLenum>(blendFactorOf(src)), static_cast<GLenum>(blendFactorOf(dst)));
}

// The cast assumes every effect given here is a glEffect. create_ runs on every use; a program of
// 0 leaves no current effect, so render_mesh draws nothing.
void gl_target::use_effect(pRenderEffect* effect) {
  if (host_->is_device_lost()) return;
  auto* gl = static_cast<glEffect*>(effect);
  if (!gl) {
    host_->set_current_effect(nullptr);
    return;
  }
  gl->create_();
  if (!gl->program()) {
    host_->set_current_effect(nullptr);
    return;
  }
  host_->use_program(gl->program());
  host_->set_current_effect(gl);
}

void gl_target::render_mesh(pRenderMesh* mesh) {
  auto* m = static_cast<glElementMesh*>(mesh);
  if (!m || !make_current()) return;
  // No usable program (none chosen, or its sources failed): nothing to draw.
  if (!host_->current_effect() || !m->vertex_array()) return;
  // The draw is counted before the index-type check, so the statistics include a draw that the
  // check skips.
  host_->count_draw(m->primitive_count());
  host_->bind_vertex_array(m->vertex_array());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->index_buffer());
  // The mesh's own factors replace those from set_blend; the equation set there stays.
  glBlendFunc(static_cast<GLenum>(m->blend_src()), static_cast<GLenum>(m->blend_dst()));
  // Never more indices than the buffer holds.
  int64_t count = static_cast<int64_t>(m->primitive_count()) * 3;
  // Example: 100 primitives ask for 300 indices; with 240 in the buffer, 240 are drawn.
  if (count > m->index_count()) count = m->index_count();
  GLenum type = m->index_size() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  // 32-bit indices are drawn only when the device has the uint extension; otherwise the mesh is
  // skipped without a log.
  if (count > 0 && (type == GL_UNSIGNED_SHORT || host_->has_extension("GL_OES_element_index_uint")))
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), type, nullptr);
  // Unbinding the vertex array keeps later element-buffer binds out of this mesh's vertex array.
  host_->bind_vertex_array(0);
  gl_check_error("gl_target::render_mesh glDrawElements");
}

// An offscreen target hands out its own colour texture, with no copy. A window target copies its
// framebuffer into a new RGBA8 texture. It passes make_current(false), so a held-back frame is not
// shown just to be read.
pPtr<pRenderTexture> gl_target::as_texture() {
  if (!is_window_) return colour_;
  if (!make_current(false)) return nullptr;
  pPtr<pRenderTexture> copy(host_->new_texture(width_, height_, pf_rgba8));
  glBindTexture(GL_TEXTURE_2D, copy->gl_name());
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, width_, height_, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The upload stamp is set only when GL reported no error for the copy.
  if (gl_check_error("gl_target::as_texture")) static_cast<gl_texture*>(copy.get())->mark_uploaded();
  return copy;
}

// ---- flipper ----

gl_fliper::gl_fliper(pGLHost* host, platform::native_window* window) : host_(host), window_(window) {
  // storage is true only when the window took the context; only then are the size and framebuffer
  // read.
  bool storage = false;
  unsigned fbo = 0;
  if (window_ && !host_->is_device_lost()) {
    storage = window_->bind_context(*host_->context());
    if (storage) {
      width_ = window_->pixel_width();
      height_ = window_->pixel_height();
      fbo = window_->framebuffer(*host_->context());
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
      if (status != GL_FRAMEBUFFER_COMPLETE)
        log_message("gl", "Failed to make complete framebuffer pObject %x", status);
      host_->restore_framebuffer();
      gl_check_error("gl_fliper::_create");
    }
  } else if (!window_) {
    log_message("gl", "gl_fliper: no native window given");
  }
  log_message("gl", "create flipper[%d]: fbo[%d],crb[%d]", storage ? 1 : 0, static_cast<int>(fbo), 0);
  log_message("gl", "gl_fliper::_create w=%d h=%d", width_, height_);
  // The target is built even when binding failed, with a size of 0 by 0.
  target_ = new gl_target(host_, this, width_, height_);
}

// The target is detached first, because other references may keep it alive and it must stop
// calling back into this flipper.
gl_fliper::~gl_fliper() {
  if (target_) target_->detach();
  target_.release();
  counter_.dec();
}

bool gl_fliper::bind() {
  if (!window_ || host_->is_device_lost()) return false;
  if (!window_->bind_context(*host_->context())) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, window_->framebuffer(*host_->context()));
  return true;
}

// Without a window, or while the device is lost, nothing is shown and handed_on_ keeps its value.
void gl_fliper::present() {
  if (!window_ || host_->is_device_lost()) return;
  // A frame that only cleared still shows the clear.
  if (target_) target_->apply_pending_clear();
  window_->present(*host_->context());
  // When the window holds the frame back, the next before_drawing finishes the present before
  // anything draws over it.
  handed_on_ = window_->present_pending();
}

void gl_fliper::before_drawing() {
  if (!handed_on_) return;
  handed_on_ = false;
  window_->finish_present();
}

// The old target is detached before its reference is replaced, so a caller still holding it draws
// nothing.
render_target* gl_fliper::resize(int width, int height) {
  if (target_) target_->detach();
  width_ = width;
  height_ = height;
  target_ = new gl_target(host_, this, width, height);
  return target_.get();
}

}  // namespace zelko::render
