#include "render/opengl/gl_mesh.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>

#include "foundation/log.h"
#include "render/opengl/gl_host.h"

namespace zelko::render {

namespace {

// Fixed attribute indices of the three usages that reach the shaders.
int attribute_index(int usage) {
  switch (usage) {
    case 10: return 0;  // colour
    case 0: return 1;   // position
    case 5: return 2;   // texture coordinate
    default: return -1;
  }
}

struct gl_attribute_type {
  GLenum type;
  GLboolean normalized;
};

// The GL type that reads an element type's bytes as written.
gl_attribute_type attribute_type(int type) {
  switch (type) {
    case 4:  // packed colour
    case 8:
      return {GL_UNSIGNED_BYTE, GL_TRUE};
    case 5:
      return {GL_UNSIGNED_BYTE, GL_FALSE};
    case 6:
    case 7:
      return {GL_SHORT, GL_FALSE};
    case 9:
    case 10:
      return {GL_SHORT, GL_TRUE};
    default:
      return {GL_FLOAT, GL_FALSE};
  }
}

}  // namespace

glElementMesh::glElementMesh(pGLHost* host) : host_(host) {
  textures_.resize(4);
  host_->add(this);
}

glElementMesh::~glElementMesh() {
  release_gl();
  host_->remove(this);
}

void glElementMesh::set_declaration(const vertex_element* elements, unsigned count) {
  declaration_.assign(elements, elements + (elements ? count : 0));
  stride_ = 0;
  for (const vertex_element& e : declaration_) stride_ += static_cast<uint32_t>(vertexElementSize(e.type));
  // A second declaration replaces the GL objects of the first.
  release_gl();
  create_gl();
}

void glElementMesh::create_gl() {
  if (host_->is_device_lost()) return;
  host_->gen_vertex_array(&vertex_array_);
  host_->bind_vertex_array(vertex_array_);
  glGenBuffers(1, &vertex_buffer_);
  glGenBuffers(1, &index_buffer_);
  gl_check_error("glElementMesh::glElementMesh 0");

  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  vertex_buffer_bytes_ = static_cast<size_t>(stride_) * vertex_count_;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_buffer_bytes_), nullptr, GL_STREAM_DRAW);
  gl_check_error("glElementMesh::glElementMesh 1");

  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(index_size_) * index_count_, nullptr,
               GL_STATIC_DRAW);
  gl_check_error("glElementMesh::glElementMesh 2");

  uintptr_t offset = 0;
  for (const vertex_element& e : declaration_) {
    int index = attribute_index(e.usage);
    if (index >= 0 && vertexElementComponents(e.type) > 0) {
      gl_attribute_type t = attribute_type(e.type);
      glEnableVertexAttribArray(static_cast<GLuint>(index));
      glVertexAttribPointer(static_cast<GLuint>(index), vertexElementComponents(e.type), t.type,
                            t.normalized, static_cast<GLsizei>(stride_),
                            reinterpret_cast<const void*>(offset));
    }
    offset += static_cast<uintptr_t>(vertexElementSize(e.type));
  }
  host_->bind_vertex_array(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  created_ = pGLHost::next_stamp();
  gl_check_error("glElementMesh::glElementMesh 2");
}

void glElementMesh::release_gl() {
  if (!host_->is_device_lost()) {
    if (vertex_buffer_) glDeleteBuffers(1, &vertex_buffer_);
    if (index_buffer_) glDeleteBuffers(1, &index_buffer_);
    host_->delete_vertex_array(&vertex_array_);
  }
  vertex_buffer_ = index_buffer_ = vertex_array_ = 0;
  vertex_buffer_bytes_ = 0;
}

void glElementMesh::set_vertex_count(unsigned n) {
  vertex_count_ = n;
  if (host_->is_device_lost() || !vertex_buffer_) return;
  // A buffer that already holds the count keeps its storage: a mesh whose
  // count changes every frame (the render queue's merged quads) would
  // otherwise have the driver allocate and fault in a fresh buffer each time.
  // The unlock uploads only the locked bytes, and draws read no further.
  size_t bytes = static_cast<size_t>(stride_) * n;
  if (bytes != 0 && bytes <= vertex_buffer_bytes_) return;
  // A count that climbs frame by frame takes a new buffer only each time it
  // doubles.
  if (bytes != 0 && vertex_buffer_bytes_ != 0) bytes = std::max(bytes, 2 * vertex_buffer_bytes_);
  vertex_buffer_bytes_ = bytes;
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl_check_error("glElementMesh::set_vertex_count");
}

void glElementMesh::set_index_count(unsigned n, bool wide) {
  index_count_ = n;
  index_size_ = wide ? 4 : 2;
  if (host_->is_device_lost() || !index_buffer_) return;
  // Outside any vertex array, so no mesh's index binding changes.
  host_->bind_vertex_array(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(index_size_) * n, nullptr, GL_STATIC_DRAW);
  gl_check_error("glElementMesh::set_index_count 0");
}

uint8_t* glElementMesh::lock_block::open(size_t n) {
  size = n;
  locked = true;
  if (!bytes || capacity < n) {
    bytes.reset();  // the old block goes before the new one is taken
    capacity = n ? n : 1;
    bytes.reset(new uint8_t[capacity]);
  }
  return bytes.get();
}

void* glElementMesh::lock_vertex() {
  vertex_lock_.close();
  if (host_->is_device_lost()) return nullptr;
  return vertex_lock_.open(static_cast<size_t>(stride_) * vertex_count_);
}

void glElementMesh::unlock_vertex(int used) {
  if (host_->is_device_lost() || !vertex_lock_.locked) return;
  uploaded_ = pGLHost::next_stamp();
  size_t count = stride_ ? vertex_lock_.size / stride_ : 0;
  // Counts outside 0..vertex count are clamped: the zero fill stays inside
  // the block.
  size_t first = used <= 0 ? count : (static_cast<size_t>(used) < count ? static_cast<size_t>(used) : count);
  if (first < count) std::memset(vertex_lock_.bytes.get() + first * stride_, 0, (count - first) * stride_);
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl_check_error("glElementMesh::unlock_vertex 0");
  size_t n = vertex_lock_.upload_size(static_cast<size_t>(stride_) * vertex_count_);
  if (n) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n), vertex_lock_.bytes.get());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  vertex_lock_.close();
  gl_check_error("glElementMesh::unlock_vertex 1");
}

void* glElementMesh::lock_indice() {
  index_lock_.bytes.reset();
  if (host_->is_device_lost()) return nullptr;
  return index_lock_.open(static_cast<size_t>(index_size_) * index_count_);
}

void glElementMesh::unlock_indice() {
  if (host_->is_device_lost() || !index_lock_.bytes) return;
  uploaded_ = pGLHost::next_stamp();
  host_->bind_vertex_array(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  size_t n = index_lock_.upload_size(static_cast<size_t>(index_size_) * index_count_);
  if (n) glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n), index_lock_.bytes.get());
  index_lock_.bytes.reset();
  gl_check_error("glElementMesh::unlock_indice 0");
}

void glElementMesh::set_texture(unsigned index, pRenderTexture* texture) {
  if (index >= textures_.size()) {
    log_message("gl", "glElementMesh::set_texture: slot %u outside 0-3", index);
    return;
  }
  textures_[index] = texture;
}

}  // namespace zelko::render
