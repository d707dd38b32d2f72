// GPU textures and CPU texture data on GL ES 2.
//
// Texture data is a zero-filled pixel block of one format; it has no GL
// object. A texture registers with its host, holds one GL texture while the
// device is present and reports its content lost from each (re)creation
// until the next update.
//
// Row order: row 0 of texture data is GL's row y = 0. A render target's
// pixels read back this way come bottom row first.
// read_back gives RGBA8 data (format 2) for every readable format, or format
// 1 (R, G, B, 255) for a format-1 texture; alpha-only and compressed textures
// cannot be read back (null).
// Threads: main thread (texture data may be filled on a loader worker before
// the main thread uploads it).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/fcounter.h"
#include "render/render_server.h"

namespace zelko::render {

class pGLHost;

// The GL ES 2 upload triple of a pixel format, -1 internal format where GL ES
// has none (DXT); every other value counts as invalid.
int glInternalFormat(int format);
int glPixelFormat(int format);
int glPixelType(int format);

class gl_texture_source : public pTextureData {
 public:
  gl_texture_source(int width, int height, int format);
  ~gl_texture_source() override;

  bool lock(lock_record* record, int unused1 = 0, int unused2 = 0) override;
  void unlock() override {}
  float width() override { return static_cast<float>(width_); }
  float height() override { return static_cast<float>(height_); }
  int format() override { return format_; }
  bool save(const char* path) override;

  int pixel_width() const { return width_; }
  int pixel_height() const { return height_; }
  int byte_size() const { return byte_size_; }
  int pitch() const;
  const uint8_t* pixels() const { return pixels_.get(); }

 private:
  int32_t format_;
  int32_t width_;
  int32_t height_;
  int32_t byte_size_;  // 0 when the size is invalid or too large
  std::unique_ptr<uint8_t[]> pixels_;
};

class gl_texture : public pRenderTexture {
 public:
  gl_texture(pGLHost* host, int width, int height, int format);
  ~gl_texture() override;

  bool is_content_lost() override { return uploaded_ < created_; }
  int width() override { return static_cast<int>(width_); }
  int height() override { return static_cast<int>(height_); }
  int format() override { return format_; }
  bool update(pTextureData* data, void* unused, int x, int y) override;
  pPtr<pTextureData> read_back() override;
  const char* className() override { return "gl_texture"; }
  unsigned gl_name() override { return name_; }
  pRenderTexture* texture() override { return this; }

  // Host side: (re)creation and release of the GL texture.
  void create_gl();
  void release_gl();
  // The GL texture received its content another way (a framebuffer copy).
  void mark_uploaded();

 private:
  fcounter counter_{"gl_texture", static_cast<int>(sizeof(gl_texture))};
  pGLHost* host_;
  uint32_t width_;
  uint32_t height_;
  uint32_t byte_size_;
  int32_t format_;
  uint32_t name_ = 0;
  int64_t created_ = 0;
  int64_t uploaded_ = 0;
  bool unsupported_logged_ = false;
};

}  // namespace zelko::render
