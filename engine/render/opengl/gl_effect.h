// GLSL ES programs made from a vertex and a pixel source text.
//
// The program is compiled on first use (and by the host's init after a new
// context) from the kept sources. A source that fails to compile or link
// marks the effect failed: the failure is logged once, the GL objects are
// deleted and the effect draws nothing until new sources are set.
// New source text drops the program made from the old one.
// The last release of an effect deletes its GL objects only: the effect stays
// registered with its host, which makes its program again after a new
// context, hands it out again (emptied) when a new effect is asked for, and
// deletes effects nobody holds when the host ends.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "render/render_server.h"

namespace zelko::render {

class pGLHost;

class glEffect : public pRenderEffect {
 public:
  struct uniform {
    int32_t location;
    uint32_t type;
  };

  explicit glEffect(pGLHost* host);
  ~glEffect() override;

  // The last release: the GL shaders and program go, the object stays.
  void destroy() override;
  void set_vertex_source(const char* text) override;
  void set_pixel_source(const char* text) override;
  void setParam(uint32_t name_hash, const void* data, uint32_t n) override;

  // Builds the program from the two sources; at once when a program exists,
  // the device is lost, a source is empty or the sources failed before.
  void create_();
  // Host side: drops the GL objects (device release).
  void release_gl();
  // Host side: an effect nobody holds any more, made empty (no sources, no
  // program, count 0) to be handed out again as a new one.
  void reuse();
  // Host side: whether the effect is in the host's list of spare effects.
  bool is_spare() const { return spare_; }
  void set_spare(bool on) { spare_ = on; }

  unsigned program() const { return program_; }
  bool failed() const { return failed_; }
  int attribute_location(int usage, int usage_index) const;
  const uniform* find_uniform(uint32_t name_hash) const;

 private:
  bool compile(unsigned shader, const std::string& source, int kind);
  void replace_source(std::string& source, const char* text);

  pGLHost* host_;
  uint32_t vertex_shader_ = 0;
  uint32_t fragment_shader_ = 0;
  uint32_t program_ = 0;
  int32_t attributes_[vertex_usage_count][vertex_usage_index_count];
  std::unordered_map<uint32_t, uniform> uniforms_;
  std::string vertex_source_;
  std::string pixel_source_;
  bool failed_ = false;
  // A sampler given something other than a texture is logged once a program.
  bool sampler_refusal_logged_ = false;
  bool spare_ = false;
};

}  // namespace zelko::render
