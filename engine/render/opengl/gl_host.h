// The render server on OpenGL ES 2.
//
// The host owns the GL context (made by the platform layer during init, before
// any window) and keeps a registry of the live meshes, effects and textures so
// that release_device can drop their GL objects and the next init can make
// them again, empty. It also keeps the GL state that is global to the context
// and that several objects would otherwise each cache on their own: the bound
// target, the clear colour and the program in use.
//
// Ownership: the application owns the host (delete). Registered objects hold a
// plain pointer to it and must be gone before it is; flippers hold a plain
// pointer to their platform window, which the caller keeps alive.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "render/render_server.h"

namespace zelko::platform {
class gl_context;
}

namespace zelko::render {

class glElementMesh;
class glEffect;
class gl_texture;
class gl_target;

// After a group of GL calls: true when GL reports no error; otherwise logs
// "%s failed: %x, %s" under "OPENGL" for each pending error and answers false.
bool gl_check_error(const char* operation);

class pGLHost : public pRenderServer {
 public:
  pGLHost();
  ~pGLHost() override;
  pGLHost(const pGLHost&) = delete;
  pGLHost& operator=(const pGLHost&) = delete;

  bool init() override;
  pRenderTexture* new_texture(int width, int height, int format) override;
  pTextureData* new_texture_data(int width, int height, int format) override;
  pRenderMesh* new_mesh() override;
  render_target* new_target(int width, int height) override;
  render_window_fliper* new_fliper(void* layer) override;
  pRenderEffect* new_effect(void* unused = nullptr) override;
  bool begin_frame() override;
  void end_frame() override;
  std::string get_statistics(unsigned int flags) override;
  void set_option(const char* name, void* value) override;
  intptr_t get_cap(const char* name) override;
  void set_cur_target(render_target* target) override;
  void release_device() override;
  bool is_device_lost() override;

  // For the GL object families.
  platform::gl_context* context() const { return context_.get(); }
  // The generation of the current context (0 while lost): objects built in an
  // older one rebuild what the registry does not restore for them.
  unsigned generation() const;
  render_target* current_target() const { return current_target_; }
  bool has_extension(const std::string& name) const { return extensions_.count(name) != 0; }
  bool wireframe() const { return wireframe_; }
  int batch_count() const { return batch_count_; }
  int primitive_count() const { return primitive_count_; }
  void count_draw(int primitives) {
    ++batch_count_;
    primitive_count_ += primitives;
  }

  // Binds the current target's framebuffer again after a temporary binding
  // (or 0 when no target is current), so the target cache stays true.
  void restore_framebuffer();
  // glClearColor only when argb differs from GL's one clear colour.
  void set_clear_color(uint32_t argb);
  // The effect whose program is in use; null when none can draw.
  glEffect* current_effect() const { return current_effect_; }
  void set_current_effect(glEffect* effect) { current_effect_ = effect; }
  // Makes program current unless it already is.
  void use_program(unsigned program);
  // A program that is going away.
  void forget_program(unsigned program);

  // Vertex-array-object entry points of the OES extension.
  void gen_vertex_array(unsigned* name);
  void bind_vertex_array(unsigned name);
  void delete_vertex_array(unsigned* name);

  // Registries: each object adds itself in its constructor and leaves in its
  // destructor.
  void add(glElementMesh* mesh) { meshes_.insert(mesh); }
  void remove(glElementMesh* mesh) { meshes_.erase(mesh); }
  void add(glEffect* effect) { effects_.insert(effect); }
  void remove(glEffect* effect);
  // An effect whose last reference went: new_effect may hand it out again.
  void spare(glEffect* effect);
  void add(gl_texture* texture);
  void remove(gl_texture* texture);
  // Whether p is a live texture of this host; p is only compared, never
  // read, so any pointer may be asked about.
  bool is_texture(const void* p) const { return texture_bases_.count(p) != 0; }
  size_t mesh_count() const { return meshes_.size(); }
  size_t effect_count() const { return effects_.size(); }
  size_t texture_count() const { return textures_.size(); }

  // Strictly increasing engine ticks for created/uploaded stamps: two events
  // in the same 0.1 ms still order correctly.
  static int64_t next_stamp();

 private:
  // The cached target, clear colour, effect and program mean nothing in a
  // context made anew or after the context is gone.
  void forget_bound_state();

  render_target* current_target_ = nullptr;
  int batch_count_ = 0;
  int primitive_count_ = 0;
  std::set<std::string> extensions_;
  std::string version_;
  std::string vendor_;
  bool wireframe_ = false;
  std::set<glElementMesh*> meshes_;
  std::set<glEffect*> effects_;
  // Registered effects nobody held at their last release, latest last.
  std::vector<glEffect*> spare_effects_;
  std::set<gl_texture*> textures_;
  // The same textures as the pRenderTexture callers hold them.
  std::unordered_set<const void*> texture_bases_;
  std::unique_ptr<platform::gl_context> context_;

  std::optional<uint32_t> clear_color_;
  glEffect* current_effect_ = nullptr;
  unsigned current_program_ = 0;
  void (*gen_vertex_arrays_)(int, unsigned*) = nullptr;
  void (*bind_vertex_array_)(unsigned) = nullptr;
  void (*delete_vertex_arrays_)(int, const unsigned*) = nullptr;
};

}  // namespace zelko::render
