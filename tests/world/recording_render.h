// A render server whose meshes keep what is written into them in memory, so
// geometry tests read vertices and indices back; locks can be made to fail
// as a lost device makes them. Nothing is drawn.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ref.h"
#include "render/render_server.h"
#include "world/quad_mesh.h"

namespace zelko::world::test {

// Keeps written geometry in two vectors: set_vertex_count and set_index_count resize them, and the
// lock calls return their storage, so what a caller writes through a lock is what a test reads
// back. A pointer from a lock stays usable only until the next resize of that vector.
class recording_mesh : public render::pRenderMesh {
 public:
  void set_declaration(const render::vertex_element*, unsigned) override {}
  void set_vertex_count(unsigned n) override { vertices.resize(n); }
  unsigned vertex_count() override { return static_cast<unsigned>(vertices.size()); }
  // Only a lock that hands out storage is counted. While fail_locks is set, the lock returns null
  // and vertex_writes stays as it was, so a test can tell refused locks from writes.
  void* lock_vertex() override {
    if (fail_locks) return nullptr;
    ++vertex_writes;
    return vertices.data();
  }
  void unlock_vertex(int) override {}
  void set_index_count(unsigned n, bool) override { indices.resize(n); }
  // Index locks obey the same fail_locks switch but are not counted.
  void* lock_indice() override { return fail_locks ? nullptr : indices.data(); }
  void unlock_indice() override {}
  void set_primitive_count(int n) override { primitives = n; }
  void set_user_value(int) override {}
  bool is_content_lost() override { return false; }
  void set_blend(int, int) override {}
  int blend_src() override { return 0; }
  int blend_dst() override { return 0; }
  // Indices count as two bytes each, to match their uint16_t storage. For example, 4 vertices and
  // 6 indices give 4 * sizeof(quad_vertex) + 12.
  unsigned byte_size() override {
    return static_cast<unsigned>(vertices.size() * sizeof(quad_vertex) + indices.size() * 2);
  }
  void set_texture(unsigned, render::pRenderTexture*) override {}
  void set_user_value2(int) override {}

  // Holds quad_vertex elements, so a caller that locks the vertices is writing whole quad_vertex
  // records.
  std::vector<quad_vertex> vertices;
  std::vector<uint16_t> indices;
  int primitives = 0;
  int vertex_writes = 0;
  // Static, so one flag switches every recording_mesh at once, including meshes already made. It
  // keeps its value from one test to the next until it is assigned again.
  static inline bool fail_locks = false;
};

// CPU pixels (4 bytes a pixel whatever the format: enough for every one).
class recording_texture_data : public render::pTextureData {
 public:
  // The buffer is zero-filled and sized w * h * 4. The width is widened to size_t before the
  // multiply, so the product is done in size_t.
  recording_texture_data(int w, int h, int format)
      : w_(w), h_(h), format_(format), bytes_(static_cast<size_t>(w) * h * 4) {}
  // Ignores the requested region and flags and always succeeds, handing out the whole buffer. For
  // example, w = 16 gives pitch = 64.
  bool lock(render::lock_record* r, int, int) override {
    r->bits = bytes_.data();
    r->pitch = w_ * 4;
    return true;
  }
  void unlock() override {}
  float width() override { return static_cast<float>(w_); }
  float height() override { return static_cast<float>(h_); }
  int format() override { return format_; }
  // Saving always reports failure, and nothing is written.
  bool save(const char*) override { return false; }

 private:
  int w_, h_, format_;
  std::vector<uint8_t> bytes_;
};

// A texture that only remembers its size and whether it was filled.
class recording_texture : public render::pRenderTexture {
 public:
  recording_texture(int w, int h, int format) : w_(w), h_(h), format_(format) {}
  // A new texture reports its content as lost until update has been called once.
  bool is_content_lost() override { return !filled_; }
  int width() override { return w_; }
  int height() override { return h_; }
  int format() override { return format_; }
  // Any update counts as a fill. The data and the region are ignored, and it always succeeds.
  bool update(render::pTextureData*, void*, int, int) override {
    filled_ = true;
    return true;
  }
  pPtr<render::pTextureData> read_back() override { return nullptr; }
  const char* className() override { return "recording_texture"; }
  unsigned gl_name() override { return 0; }
  // Acts as its own texture.
  render::pRenderTexture* texture() override { return this; }

 private:
  int w_, h_, format_;
  bool filled_ = false;
};

class recording_effect : public render::pRenderEffect {
 public:
  void set_vertex_source(const char*) override {}
  void set_pixel_source(const char*) override {}
  // Records only the parameter names, in call order, with duplicates kept. The data and the size
  // are dropped.
  void setParam(uint32_t name, const void*, uint32_t) override { params.push_back(name); }
  std::vector<uint32_t> params;
};

// Counts what it is asked to draw and which effect was current.
class recording_target : public render::render_target {
 public:
  bool first_use() override { return false; }
  void clear(uint32_t) override {}
  void set_blend(void*, int, int, int) override {}
  // effect and mesh keep only the latest value. draws counts every render_mesh call. Both pointers
  // are non-owning.
  void use_effect(render::pRenderEffect* e) override { effect = e; }
  void render_mesh(render::pRenderMesh* m) override {
    ++draws;
    mesh = m;
  }
  // Fixed size, whatever was asked of the server.
  int width() override { return 1024; }
  int height() override { return 768; }
  pPtr<render::pRenderTexture> as_texture() override { return nullptr; }
  const char* className() override { return "recording_target"; }

  int draws = 0;
  render::pRenderMesh* mesh = nullptr;
  render::pRenderEffect* effect = nullptr;
};

// Every new_texture, new_texture_data, new_mesh and new_effect call builds a fresh recording
// object with new and returns it to the caller. new_target and new_fliper give null, so code that
// gets a target from this server receives none.
class recording_server : public render::pRenderServer {
 public:
  bool init() override { return true; }
  render::pRenderTexture* new_texture(int w, int h, int format) override {
    return new recording_texture(w, h, format);
  }
  render::pTextureData* new_texture_data(int w, int h, int format) override {
    return new recording_texture_data(w, h, format);
  }
  render::pRenderMesh* new_mesh() override {
    auto* m = new recording_mesh;
    last_mesh = m;
    ++meshes_made;
    return m;
  }
  render::render_target* new_target(int, int) override { return nullptr; }
  render::render_window_fliper* new_fliper(void*) override { return nullptr; }
  render::pRenderEffect* new_effect(void*) override { return new recording_effect; }
  bool begin_frame() override { return true; }
  void end_frame() override {}
  std::string get_statistics(unsigned int) override { return ""; }
  void set_option(const char*, void*) override {}
  intptr_t get_cap(const char*) override { return 0; }
  void set_cur_target(render::render_target*) override {}
  void release_device() override {}
  bool is_device_lost() override { return false; }

  // Non-owning. It points at the latest mesh made and is not cleared when that mesh goes away.
  recording_mesh* last_mesh = nullptr;
  int meshes_made = 0;
};

}  // namespace zelko::world::test
