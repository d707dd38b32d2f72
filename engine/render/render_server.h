// The render device and its object families.
//
// Everything the engine draws goes through one pRenderServer. It makes GPU
// textures, CPU texture data, meshes, offscreen targets, window flippers and
// shader effects, brackets frames and answers capability queries by name.
//
// Ownership: every factory returns a new object with a reference count of 0;
// the caller takes the first count (pPtr). Meshes, effects and GPU textures
// register with the server that made it, lose their GL objects when the device
// is released and get them back, empty, from the next init; they must not
// outlive that server.
// Threads: main thread only (GL work, registries, counters).
// Units: sizes in pixels; colours 0xAARRGGBB; stamps in engine ticks (0.1 ms).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/codec/image_data.h"
#include "foundation/ref.h"
#include "foundation/scripting/proc_info.h"

namespace zelko::render {

class pRenderTexture;
class pTextureData;
class pRenderMesh;
class pRenderEffect;
class render_target;
class render_window_fliper;

// What a texture-data lock hands out: the pixel block and its row pitch in
// bytes (one row of 4x4 blocks for DXT).
struct lock_record {
  void* bits = nullptr;
  int pitch = 0;
};

// One element of a vertex declaration (12 bytes; callers pass packed arrays).
// type: 0-3 one to four floats, 4 packed colour, 5 four bytes, 6 two shorts,
// 7 four shorts, 8 four normalised bytes, 9 two / 10 four normalised shorts.
// usage: 0 position, 5 texture coordinate, 10 colour (the three that reach the
// shaders, at attribute indices 1, 2 and 0), others take stride space only.
struct vertex_element {
  int32_t type;
  int32_t usage;
  int32_t usage_index;
};
static_assert(sizeof(vertex_element) == 12);

// Size in bytes and component count of a vertex element type (0 and 0 when
// unknown).
int vertexElementSize(int type);
int vertexElementComponents(int type);
// Shader attribute name of a usage and usage index, or null ("-" entries).
const char* vertexAttributeName(int usage, int usage_index);
constexpr int vertex_usage_count = 14;
constexpr int vertex_usage_index_count = 4;

class pRenderServer {
 public:
  virtual ~pRenderServer();

  // Sets up the device; false means this server cannot run.
  virtual bool init() = 0;
  virtual pRenderTexture* new_texture(int width, int height, int format) = 0;
  virtual pTextureData* new_texture_data(int width, int height, int format) = 0;
  virtual pRenderMesh* new_mesh() = 0;
  // An offscreen target with an RGBA8 colour texture.
  virtual render_target* new_target(int width, int height) = 0;
  // A flipper presenting into a native window (a platform::native_window*,
  // kept by the caller for as long as the flipper lives).
  virtual render_window_fliper* new_fliper(void* layer) = 0;
  virtual pRenderEffect* new_effect(void* unused = nullptr) = 0;
  // Starts a frame: resets the counters; false while the device is lost.
  virtual bool begin_frame() = 0;
  virtual void end_frame() = 0;
  // "OpenGLES:" with the device (flags bit 0) and counters (bit 1).
  virtual std::string get_statistics(unsigned int flags) = 0;
  // Only "wireframe" is known: value given as a number, boolean or text,
  // stored as value != 0. Other names are ignored.
  virtual void set_option(const char* name, void* value) = 0;
  // A number, or a pointer to a static text ("ShaderType"); 0 when unknown.
  virtual intptr_t get_cap(const char* name) = 0;
  virtual void set_cur_target(render_target* target) = 0;
  // Kept for the device interface; does nothing here.
  virtual void flush() {}
  // Drops every GL object and the context; registered objects stay.
  virtual void release_device() = 0;
  virtual bool is_device_lost() = 0;
};

// "opengl" gives a new GL ES 2 host; any other name gives null. The second
// text is ignored. The caller owns the server (delete).
pRenderServer* createRenderServer(const char* name, const char* unused = nullptr);

// CPU pixels of one format; made by new_texture_data, zero-filled.
class pTextureData : public pRef {
 public:
  // Hands out the pixel block (the two further values are ignored); false when
  // there is no block.
  virtual bool lock(lock_record* record, int unused1 = 0, int unused2 = 0) = 0;
  virtual void unlock() = 0;
  virtual float width() = 0;
  virtual float height() = 0;
  virtual int format() = 0;
  // Encodes the pixels with the codec of the path's extension and writes the
  // file; false without extension, codec or encoded bytes.
  virtual bool save(const char* path) = 0;
};

// A GPU texture; filled from texture data by update.
class pRenderTexture : public pRef {
 public:
  // True until the first update after (re)creation of the GL texture.
  virtual bool is_content_lost() = 0;
  virtual int width() = 0;
  virtual int height() = 0;
  virtual int format() = 0;
  // Uploads data (of the texture's format) at pixel (x, y).
  virtual bool update(pTextureData* data, void* unused, int x, int y) = 0;
  // New texture data with the texture's pixels, or null.
  virtual pPtr<pTextureData> read_back() = 0;
  virtual const char* className() = 0;
  virtual unsigned gl_name() = 0;
  virtual pRenderTexture* texture() = 0;
};

// An indexed triangle list with its vertex layout, up to four textures and a
// blend pair (raw GL factors).
class pRenderMesh : public pRef {
 public:
  virtual void set_declaration(const vertex_element* elements, unsigned count) = 0;
  virtual void set_vertex_count(unsigned n) = 0;
  virtual unsigned vertex_count() = 0;
  // A writable block of stride x vertex count bytes, null while the device is
  // lost; valid until the matching unlock.
  virtual void* lock_vertex() = 0;
  // used: vertices written from the start (0: all); the rest is zero-filled.
  virtual void unlock_vertex(int used) = 0;
  virtual void set_index_count(unsigned n, bool wide) = 0;
  virtual void* lock_indice() = 0;
  virtual void unlock_indice() = 0;
  virtual void set_primitive_count(int n) = 0;
  // Two integers kept for the caller; the GL code does not read them.
  virtual void set_user_value(int value) = 0;
  virtual bool is_content_lost() = 0;
  virtual void set_blend(int src, int dst) = 0;
  virtual int blend_src() = 0;
  virtual int blend_dst() = 0;
  virtual unsigned byte_size() = 0;
  // The texture at index 0-3 takes a counted reference.
  virtual void set_texture(unsigned index, pRenderTexture* texture) = 0;
  virtual void set_user_value2(int value) = 0;
};

// One GLSL ES program from a vertex and a pixel source text; uniforms are set
// by the hash_string of their names.
class pRenderEffect : public pRef {
 public:
  virtual void set_vertex_source(const char* text) = 0;
  virtual void set_pixel_source(const char* text) = 0;
  // sampler2D: data is a pRenderTexture*, n the texture unit; mat4: n bytes of
  // row-major matrices; vec4: four floats.
  virtual void setParam(uint32_t name_hash, const void* data, uint32_t n) = 0;
};

// Where draws land: an offscreen framebuffer or the window.
class render_target : public pRef {
 public:
  // True the first time it is asked of an offscreen target.
  virtual bool first_use() = 0;
  virtual void clear(uint32_t argb) = 0;
  // equation 0 switches blending off; factors index the blend table.
  virtual void set_blend(void* unused, int equation, int src, int dst) = 0;
  virtual void use_effect(pRenderEffect* effect) = 0;
  virtual void render_mesh(pRenderMesh* mesh) = 0;
  virtual int width() = 0;
  virtual int height() = 0;
  virtual bool is_valid() { return true; }
  // The colour texture (offscreen) or a copy of the window; null otherwise.
  virtual pPtr<pRenderTexture> as_texture() = 0;
  virtual const char* className() = 0;
};

// Owns the window target and presents the window.
class render_window_fliper : public pRef {
 public:
  virtual void present() = 0;
  // Replaces the window target; callers take the target again afterwards.
  virtual render_target* resize(int width, int height) = 0;
  virtual render_target* get_target() = 0;
  virtual float width() = 0;
  virtual float height() = 0;
  virtual const char* className() = 0;
  virtual int native_handle() { return 0; }
};

}  // namespace zelko::render

// Scripts reach the render server through the application, without owning it.
ZELKO_SCRIPT_VALUE(zelko::render::pRenderServer, void)
