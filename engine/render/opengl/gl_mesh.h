// Indexed triangle lists in GL buffers with a vertex array object.
//
// The mesh registers with its host; its GL objects exist from the first
// declaration while the device is present, are dropped by release_device and
// made again, empty, by the next init, after which the mesh reports its
// content lost until its next unlock.
// Ownership: the four texture slots hold counted references; lock blocks are
// the mesh's own until the matching unlock.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/render_server.h"

namespace zelko::render {

class pGLHost;

class glElementMesh : public pRenderMesh {
 public:
  explicit glElementMesh(pGLHost* host);
  ~glElementMesh() override;

  void set_declaration(const vertex_element* elements, unsigned count) override;
  void set_vertex_count(unsigned n) override;
  unsigned vertex_count() override { return vertex_count_; }
  void* lock_vertex() override;
  void unlock_vertex(int used) override;
  void set_index_count(unsigned n, bool wide) override;
  void* lock_indice() override;
  void unlock_indice() override;
  void set_primitive_count(int n) override { primitive_count_ = n; }
  void set_user_value(int value) override { user_value_ = value; }
  bool is_content_lost() override { return uploaded_ < created_; }
  void set_blend(int src, int dst) override {
    blend_src_ = src;
    blend_dst_ = dst;
  }
  int blend_src() override { return blend_src_; }
  int blend_dst() override { return blend_dst_; }
  unsigned byte_size() override { return index_size_ * index_count_ + stride_ * vertex_count_; }
  void set_texture(unsigned index, pRenderTexture* texture) override;
  void set_user_value2(int value) override { user_value2_ = value; }

  // Host and target side.
  void create_gl();
  void release_gl();
  int primitive_count() const { return primitive_count_; }
  unsigned stride() const { return stride_; }
  unsigned index_size() const { return index_size_; }
  unsigned index_count() const { return index_count_; }
  unsigned vertex_buffer() const { return vertex_buffer_; }
  unsigned index_buffer() const { return index_buffer_; }
  unsigned vertex_array() const { return vertex_array_; }
  pRenderTexture* texture(unsigned index) const { return index < 4 ? textures_[index].get() : nullptr; }
  int user_value() const { return user_value_; }
  int user_value2() const { return user_value2_; }

 private:
  int64_t created_ = 0;
  int64_t uploaded_ = 0;
  pGLHost* host_;
  std::vector<pPtr<pRenderTexture>> textures_;
  std::vector<vertex_element> declaration_;
  // The bytes handed out by a lock until the matching unlock uploads them.
  // The storage outlives the unlock: a mesh rewritten every frame locks the
  // same bytes again instead of asking the heap (and the kernel, for large
  // blocks) for fresh zeroed pages each time.
  struct lock_block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;  // bytes held
    size_t size = 0;      // as locked
    bool locked = false;

    // A block of n bytes (never null, even for 0 bytes), reusing the held
    // storage when it is large enough.
    uint8_t* open(size_t n);
    void close() { locked = false; }
    // How much of the block to upload into a buffer that now holds have
    // bytes: a count changed since the lock uploads no more than that.
    size_t upload_size(size_t have) const { return size < have ? size : have; }
  };
  // Vertex and index locks keep separate blocks, so interleaved locks of the
  // two never upload one as the other.
  lock_block vertex_lock_;
  lock_block index_lock_;
  int32_t primitive_count_ = 0;
  int32_t user_value_ = 0;
  int32_t user_value2_ = 0;
  uint32_t stride_ = 0;
  uint32_t vertex_count_ = 0;
  uint32_t index_size_ = 0;
  uint32_t index_count_ = 0;
  uint32_t vertex_buffer_ = 0;
  size_t vertex_buffer_bytes_ = 0;  // storage of the GL vertex buffer
  uint32_t index_buffer_ = 0;
  uint32_t vertex_array_ = 0;
  int32_t blend_src_ = 770;  // GL_SRC_ALPHA
  int32_t blend_dst_ = 771;  // GL_ONE_MINUS_SRC_ALPHA
};

}  // namespace zelko::render
