/*
 * Runs GL ES 2 for the renderer: it owns the platform context and keeps sets of every mesh, effect
 * and texture so that release_device can drop their GL objects and init can rebuild them on a new
 * context. It also caches bound state (target, clear colour, program, effect) to skip repeated GL
 * calls, and forget_bound_state empties that cache whenever the context changes. Effects whose
 * last reference went stay registered; destroy puts them on a spare list, and new_effect hands
 * them out again emptied before making new ones.
 */
#include "render/opengl/gl_host.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "foundation/assert.h"
#include "foundation/log.h"
#include "foundation/math.h"
#include "foundation/text.h"
#include "platform/gl_context.h"
#include "render/opengl/gl_effect.h"
#include "render/opengl/gl_mesh.h"
#include "render/opengl/gl_target.h"
#include "render/opengl/gl_texture.h"

namespace zelko::render {

// At most 16 errors are read, so a context that keeps reporting errors cannot hold the caller; the
// answer is true only when none was pending.
bool gl_check_error(const char* operation) {
  bool ok = true;
  // Drain every pending error so none is left for the next check to blame.
  for (int i = 0; i < 16; ++i) {
    GLenum err = glGetError();
    if (err == GL_NO_ERROR) break;
    log_message("OPENGL", "%s failed: %x, %s", operation, err, "");
    ok = false;
  }
  return ok;
}

// Stamps rise strictly for all callers: the tick when it is past the last stamp, else the last
// plus one. Example: last 100 and tick 100 gives 101; tick 150 then gives 150. A failed exchange
// reloads prev and retries.
int64_t pGLHost::next_stamp() {
  static std::atomic<int64_t> last{0};
  int64_t now = get_current_tick();
  int64_t prev = last.load(std::memory_order_relaxed);
  int64_t next;
  do {
    next = now > prev ? now : prev + 1;
  } while (!last.compare_exchange_weak(prev, next, std::memory_order_relaxed));
  return next;
}

pGLHost::pGLHost() = default;

// Releasing first lets every object delete its GL objects while the context exists. Orphans are
// gathered before deleting because each glEffect destructor calls remove, which erases it from
// effects_ during the loop.
pGLHost::~pGLHost() {
  release_device();
  // Effects stay registered after their last reference went (their sources
  // are kept for the next context); those nobody holds end with the host.
  std::set<glEffect*> orphans;
  for (glEffect* e : effects_)
    if (e->ref_count() <= 0) orphans.insert(e);
  for (glEffect* e : orphans) delete e;
}

// Zero while there is no context.
unsigned pGLHost::generation() const { return context_ ? context_->generation() : 0; }

// A call with a context in place does nothing; a failed call leaves no context, so is_device_lost
// stays true and a later init starts over.
bool pGLHost::init() {
  if (context_) return true;
  context_ = platform::create_gl_context();
  if (!context_) {
    log_message("OPENGL", "init: no GL ES 2 context from the platform");
    return false;
  }

  const char* pcVer = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ZELKO_ASSERT(pcVer && "Problems getting GL version string using glGetString");
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  log_message("OPENGL", "GL_VERSION=%s", pcVer);
  log_message("OPENGL", "GL_VENDOR=%s", or_empty(vendor));
  log_message("OPENGL", "GL_RENDERER=%s", or_empty(renderer));
  log_message("OPENGL", "GL_EXTENSIONS=%s", or_empty(ext));
  version_ = pcVer;
  vendor_ = or_empty(vendor);
  extensions_.clear();
  // Extension names are split on whitespace into the set that has_extension searches.
  std::istringstream words(or_empty(ext));
  for (std::string w; words >> w;) extensions_.insert(w);

  gen_vertex_arrays_ =
      reinterpret_cast<void (*)(int, unsigned*)>(context_->get_proc_address("glGenVertexArraysOES"));
  bind_vertex_array_ =
      reinterpret_cast<void (*)(unsigned)>(context_->get_proc_address("glBindVertexArrayOES"));
  delete_vertex_arrays_ = reinterpret_cast<void (*)(int, const unsigned*)>(
      context_->get_proc_address("glDeleteVertexArraysOES"));
  // Meshes cannot be drawn without vertex array objects, so the context is dropped rather than
  // kept half usable.
  if (!has_extension("GL_OES_vertex_array_object") || !gen_vertex_arrays_ || !bind_vertex_array_ ||
      !delete_vertex_arrays_) {
    log_message("OPENGL", "init: GL_OES_vertex_array_object missing on [%s], cannot draw meshes",
                or_empty(renderer));
    context_.reset();
    return false;
  }

  gl_check_error("glhost::init 1");
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glDisable(GL_DITHER);
  glDisable(GL_STENCIL_TEST);
  gl_check_error("glhost::init");

  // Nothing is bound in a new context, so cached state must not suppress the first calls.
  forget_bound_state();

  // Registered objects rebuild their GL objects from kept data; effects compile from their kept
  // sources, and create_ skips failed ones.
  for (glElementMesh* m : meshes_) m->create_gl();
  for (glEffect* e : effects_) e->create_();
  for (gl_texture* t : textures_) t->create_gl();
  // Compiling leaves the last program in use; no effect is chosen yet.
  use_program(0);
  return true;
}

void pGLHost::release_device() {
  if (!context_) return;
  // The context is made current first so the deletes reach it.
  context_->make_current();
  for (glElementMesh* m : meshes_) m->release_gl();
  for (glEffect* e : effects_) e->release_gl();
  for (gl_texture* t : textures_) t->release_gl();
  gl_check_error("pGLHost::release_device");
  if (context_->is_current()) context_->done_current();
  context_.reset();
  forget_bound_state();
}

void pGLHost::forget_bound_state() {
  current_target_ = nullptr;
  clear_color_.reset();
  current_effect_ = nullptr;
  current_program_ = 0;
}

bool pGLHost::is_device_lost() { return !context_; }

// The new texture is created with this host.
pRenderTexture* pGLHost::new_texture(int width, int height, int format) {
  return new gl_texture(this, width, height, format);
}

pTextureData* pGLHost::new_texture_data(int width, int height, int format) {
  return new gl_texture_source(width, height, format);
}

pRenderMesh* pGLHost::new_mesh() { return new glElementMesh(this); }

render_target* pGLHost::new_target(int width, int height) {
  return new gl_target(this, width, height);
}

render_window_fliper* pGLHost::new_fliper(void* layer) {
  return new gl_fliper(this, static_cast<platform::native_window*>(layer));
}

pRenderEffect* pGLHost::new_effect(void*) {
  // Effects nobody holds stay registered: a new effect is one of those,
  // emptied, when there is one, so that effects made and dropped all the
  // time (nodes given shaders and losing them) do not pile up for the run.
  while (!spare_effects_.empty()) {
    // The most recently spared effect is taken first.
    glEffect* e = spare_effects_.back();
    spare_effects_.pop_back();
    e->set_spare(false);
    if (e->ref_count() > 0) continue;  // held again since its last release
    e->reuse();
    return e;
  }
  return new glEffect(this);
}

// Reached from glEffect::destroy at an effect's last release.
void pGLHost::spare(glEffect* effect) {
  // Once only: an effect taken up again by a plain pointer and released
  // again must not be handed out twice.
  if (effect->is_spare()) return;
  effect->set_spare(true);
  spare_effects_.push_back(effect);
}

// Resets the per-frame counters; false means there is no context to draw with.
bool pGLHost::begin_frame() {
  batch_count_ = 0;
  primitive_count_ = 0;
  return context_ != nullptr;
}

void pGLHost::end_frame() {}

// Bit 1 of flags adds vendor and version, bit 2 the batch and primitive counts.
std::string pGLHost::get_statistics(unsigned int flags) {
  std::string text = "OpenGLES:";
  char buf[512];
  if (flags & 1) {
    std::snprintf(buf, sizeof buf, " device[%s/%s]", vendor_.c_str(), version_.c_str());
    text += buf;
  }
  if (flags & 2) {
    std::snprintf(buf, sizeof buf, " batch[%d] prim[%d]", batch_count_, primitive_count_);
    text += buf;
  }
  return text;
}

void pGLHost::set_option(const char* name, void* value) {
  // Any non-null value turns wireframe on and null turns it off; other names are ignored.
  if (name && std::strcmp(name, "wireframe") == 0) wireframe_ = value != nullptr;
}

intptr_t pGLHost::get_cap(const char* name) {
  // Unknown or null names answer 0. "ShaderType" answers the address of a static string, which
  // lasts the whole run.
  if (!name) return 0;
  if (std::strcmp(name, "AvailableTextureMem") == 0) {
    // Only devices with the memory-info extension know the answer; asking the
    // others would leave an invalid-enum error behind.
    if (!context_ || !has_extension("GL_NVX_gpu_memory_info")) return 0;
    GLint kb = 0;
    glGetIntegerv(0x9049, &kb);
    if (glGetError() != GL_NO_ERROR) return 0;
    return kb;
  }
  if (std::strcmp(name, "NonePow2Texture") == 0) return 0;
  if (std::strcmp(name, "DXT") == 0) return has_extension("GL_EXT_texture_compression_s3tc") ? 1 : 0;
  if (std::strcmp(name, "SeperateAlphaBlend") == 0) return 0;
  if (std::strcmp(name, "VideoMemorySize") == 0) return 268435456;
  if (std::strcmp(name, "MaxTextureSize") == 0) return 0;
  if (std::strcmp(name, "DeviceHandle") == 0) return 0;
  if (std::strcmp(name, "ShaderType") == 0) {
    static const char k_shader_type[] = "glsles";
    return reinterpret_cast<intptr_t>(k_shader_type);
  }
  return 0;
}

void pGLHost::set_cur_target(render_target* target) {
  // The target is recorded even when null or without a context; a null target binds nothing here.
  if (target == current_target_) return;
  current_target_ = target;
  if (!target || !context_) return;
  auto* gl = static_cast<gl_target*>(target);
  gl->bind();
  glViewport(0, 0, gl->width(), gl->height());
  log_message("gl", "glViewport %d,%d\n", gl->width(), gl->height());
  gl_check_error("pGLHost::set_cur_target");
}

// Rebinds the recorded target, or framebuffer 0, the default, when none is recorded.
void pGLHost::restore_framebuffer() {
  if (!context_) return;
  if (current_target_)
    static_cast<gl_target*>(current_target_)->bind();
  else
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void pGLHost::set_clear_color(uint32_t argb) {
  // The colour is packed as ARGB: 0x80FF0000 gives red 1, green 0, blue 0, alpha 128/255 (about
  // 0.5). After forget_bound_state the cache is empty, so the next call always sets it.
  if (clear_color_ && *clear_color_ == argb) return;
  glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
               ((argb >> 24) & 0xFF) / 255.0f);
  clear_color_ = argb;
}

void pGLHost::use_program(unsigned program) {
  // Without a context nothing is called and the cache keeps its value.
  if (!context_ || program == current_program_) return;
  glUseProgram(program);
  current_program_ = program;
}

void pGLHost::forget_program(unsigned program) {
  // A program in use is only flagged by glDeleteProgram; leave it first so
  // that the delete takes effect.
  if (program == current_program_) use_program(0);
}

void pGLHost::add(gl_texture* texture) {
  textures_.insert(texture);
  // The texture is also kept under its pRenderTexture base pointer, in step with textures_.
  texture_bases_.insert(static_cast<const pRenderTexture*>(texture));
}

void pGLHost::remove(gl_texture* texture) {
  textures_.erase(texture);
  texture_bases_.erase(static_cast<const pRenderTexture*>(texture));
}

// An effect deleted while spare must leave the spare list, or new_effect would hand out a deleted
// object.
void pGLHost::remove(glEffect* effect) {
  effects_.erase(effect);
  if (effect->is_spare()) std::erase(spare_effects_, effect);
  if (current_effect_ == effect) current_effect_ = nullptr;
}

// These call the OES entry points looked up by init, so they need a successful init.
void pGLHost::gen_vertex_array(unsigned* name) { gen_vertex_arrays_(1, name); }
void pGLHost::bind_vertex_array(unsigned name) { bind_vertex_array_(name); }
void pGLHost::delete_vertex_array(unsigned* name) {
  // Name 0 is skipped and the name is always zeroed, so a second call on it does nothing.
  if (*name != 0) delete_vertex_arrays_(1, name);
  *name = 0;
}

}  // namespace zelko::render
