/*
 * CPU-side texture data and GL textures for GL ES 2. gl_texture_source holds a zero-filled pixel
 * block sized for its format, hands it out through lock, and encodes it to a file with the codec
 * picked by the path's extension. gl_texture registers with the host and creates a zero-filled GL
 * texture when it is built and again through create_gl. upload_of decides, per format and per
 * device, how pixels reach GL: as they are, as compressed blocks, narrowed from four bytes to
 * three, or DXT decompressed on the CPU. update copies a source of the same format into a
 * sub-rectangle; read_back reads the texture through a temporary framebuffer. The created_ and
 * uploaded_ stamps from next_stamp tell whether the content came after creation.
 */
#include "render/opengl/gl_texture.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <squish.h>

#include <climits>
#include <string>
#include <cstring>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/codec/codec.h"
#include "foundation/log.h"
#include "render/opengl/gl_host.h"

namespace zelko::render {

// Unknown formats give -1.
int glInternalFormat(int format) {
  switch (format) {
    case pf_rgb: return GL_RGB;
    case pf_rgba8: return GL_RGBA;
    case pf_rgba4444: return GL_RGBA4;
    case pf_rgb565: return GL_RGB;
    case pf_a8: return GL_ALPHA;
    case pf_pvrtc2: return 0x8C03;
    case pf_pvrtc4: return 0x8C02;
    default: return -1;
  }
}

int glPixelFormat(int format) {
  switch (format) {
    case pf_rgb565: return GL_RGB;
    case pf_a8: return GL_ALPHA;
    default: return GL_RGBA;
  }
}

int glPixelType(int format) {
  switch (format) {
    case pf_rgba4444: return GL_UNSIGNED_SHORT_4_4_4_4;
    case pf_rgb565: return GL_UNSIGNED_SHORT_5_6_5;
    default: return GL_UNSIGNED_BYTE;
  }
}

namespace {

// How a format reaches GL ES 2 on this device.
struct upload_kind {
  bool supported = false;
  bool compressed = false;
  bool rgbx_to_rgb = false;   // format 1: the fourth byte is dropped
  int dxt_flags = 0;          // DXT without S3TC support: decompressed here
  GLenum internal = 0;
  GLenum format = 0;
  GLenum type = 0;
};

// supported ends false only for an unknown format, or for the PVRTC formats without their
// extension.
upload_kind upload_of(pGLHost* host, int format) {
  upload_kind u;
  u.supported = true;
  u.type = GL_UNSIGNED_BYTE;
  switch (format) {
    case pf_rgb:
      // GL ES 2 has no upload of 32-bit pixels into an RGB texture.
      u.internal = u.format = GL_RGB;
      u.rgbx_to_rgb = true;
      break;
    case pf_rgba8:
    case pf_rgba4444:
    case pf_rgb565:
    case pf_a8:
      // GL ES 2 takes the internal format equal to the pixel format.
      u.internal = u.format = static_cast<GLenum>(glPixelFormat(format));
      u.type = static_cast<GLenum>(glPixelType(format));
      break;
    case pf_dxt1:
    case pf_dxt5:
      // With S3TC the blocks go to GL unchanged; without it, update decompresses them into RGBA
      // bytes.
      if (host->has_extension("GL_EXT_texture_compression_s3tc")) {
        u.compressed = true;
        u.internal = format == pf_dxt1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                                       : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
      } else {
        u.internal = u.format = GL_RGBA;
        u.dxt_flags = format == pf_dxt1 ? squish::kDxt1 : squish::kDxt5;
      }
      break;
    case pf_pvrtc2:
    case pf_pvrtc4:
      u.compressed = true;
      u.internal = static_cast<GLenum>(glInternalFormat(format));
      u.supported = host->has_extension("GL_IMG_texture_compression_pvrtc");
      break;
    default:
      u.supported = false;
  }
  return u;
}

// Byte size of an image as a 32-bit count; 0 when invalid or too large.
int32_t checked_size(int width, int height, int format) {
  if (width <= 0 || height <= 0) return 0;
  // The size is computed in 64 bits, so a large width times height cannot wrap before the
  // INT32_MAX check.
  uint64_t n = imageByteSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 1, format);
  return n > static_cast<uint64_t>(INT32_MAX) ? 0 : static_cast<int32_t>(n);
}

// The pixels of data as GL takes them for a texture of kind u.
const void* pixels_for(const upload_kind& u, gl_texture_source* data, std::vector<uint8_t>& scratch) {
  int w = data->pixel_width(), h = data->pixel_height();
  if (u.rgbx_to_rgb) {
    // Example: a 2x2 image reads 16 source bytes and writes 12.
    scratch.resize(static_cast<size_t>(w) * h * 3);
    const uint8_t* src = data->pixels();
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
      scratch[i * 3 + 0] = src[i * 4 + 0];
      scratch[i * 3 + 1] = src[i * 4 + 1];
      scratch[i * 3 + 2] = src[i * 4 + 2];
    }
    return scratch.data();
  }
  if (u.dxt_flags) {
    scratch.resize(static_cast<size_t>(w) * h * 4);
    // scratch is sized for four bytes per pixel, which is the RGBA layout that DecompressImage
    // writes.
    squish::DecompressImage(scratch.data(), w, h, data->pixels(), u.dxt_flags);
    return scratch.data();
  }
  return data->pixels();
}

}  // namespace

// ---- texture data ----

gl_texture_source::gl_texture_source(int width, int height, int format)
    : format_(format),
      width_(width),
      height_(height),
      byte_size_(checked_size(width, height, format)) {
  // nothrow makes a failed allocation leave byte_size_ at 0 instead of throwing; the trailing ()
  // zero-fills the block.
  if (byte_size_ > 0) {
    pixels_.reset(new (std::nothrow) uint8_t[byte_size_]());
    if (!pixels_) byte_size_ = 0;
  }
  if (byte_size_ == 0)
    log_message("gl", "texture data [%dx%d format %d]: no pixel block (invalid or too large)", width,
                height, format);
}

gl_texture_source::~gl_texture_source() = default;

// DXT counts one row of 4x4 blocks. Example: DXT1 at width 10 gives 3 blocks of 8 bytes, 24 bytes.
// A 32-bit format at width 10 gives 40.
int gl_texture_source::pitch() const {
  if (format_ == pf_dxt1 || format_ == pf_dxt5)
    return ((width_ + 3) / 4) * (format_ == pf_dxt1 ? 8 : 16);
  return static_cast<int>(static_cast<int64_t>(bitsPerPixel(format_)) * width_ / 8);
}

// The region arguments are ignored: the whole block is always handed out.
bool gl_texture_source::lock(lock_record* record, int, int) {
  if (!pixels_ || !record) return false;
  record->bits = pixels_.get();
  record->pitch = pitch();
  return true;
}

// ---- texture ----

gl_texture::gl_texture(pGLHost* host, int width, int height, int format)
    : host_(host),
      width_(static_cast<uint32_t>(width > 0 ? width : 0)),
      height_(static_cast<uint32_t>(height > 0 ? height : 0)),
      byte_size_(static_cast<uint32_t>(checked_size(width, height, format))),
      format_(format) {
  // The texture registers before create_gl, so the host knows about it even when no GL object is
  // made.
  host_->add(this);
  create_gl();
}

gl_texture::~gl_texture() {
  release_gl();
  host_->remove(this);
  counter_.dec();
}

void gl_texture::create_gl() {
  // Stamping created_ while the device is lost leaves uploaded_ older, so the content counts as
  // lost.
  if (host_->is_device_lost()) {
    created_ = pGLHost::next_stamp();
    return;
  }
  upload_kind u = upload_of(host_, format_);
  // The log is written once per texture, even though create_gl runs again after each init.
  if (!u.supported || byte_size_ == 0) {
    if (!unsupported_logged_)
      log_message("OPENGL", "gl_texture [%ux%u format %d]: not supported by this device", width_,
                  height_, format_);
    unsupported_logged_ = true;
    created_ = pGLHost::next_stamp();
    return;
  }
  glGenTextures(1, &name_);
  glBindTexture(GL_TEXTURE_2D, name_);
  if (u.compressed) {
    // A compressed texture is given byte_size_ zero bytes, because glCompressedTexImage2D takes
    // the data size with its data.
    std::vector<uint8_t> zero(byte_size_);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, u.internal, static_cast<GLsizei>(width_),
                           static_cast<GLsizei>(height_), 0, static_cast<GLsizei>(byte_size_),
                           zero.data());
  } else {
    // Example: a 64x64 rgb565 texture uses a 16-bit packed type, 2 bytes per pixel, so 8192 zero
    // bytes.
    int bytes_per_pixel = u.type == GL_UNSIGNED_BYTE ? (u.format == GL_RGBA ? 4 : u.format == GL_RGB ? 3 : 1) : 2;
    std::vector<uint8_t> zero(static_cast<size_t>(width_) * height_ * bytes_per_pixel);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(u.internal), static_cast<GLsizei>(width_),
                 static_cast<GLsizei>(height_), 0, u.format, u.type, zero.data());
  }
  // Linear filtering without mipmaps and clamp-to-edge wrapping keep a non-power-of-two texture
  // complete on GL ES 2.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_check_error("gl_texture::gl_texture 1");
  created_ = pGLHost::next_stamp();
}

void gl_texture::release_gl() {
  if (name_ != 0 && !host_->is_device_lost()) glDeleteTextures(1, &name_);
  name_ = 0;
}

void gl_texture::mark_uploaded() { uploaded_ = pGLHost::next_stamp(); }

bool gl_texture::update(pTextureData* data, void*, int x, int y) {
  // While lost, the call answers true but moves created_ forward, so the texture still counts as
  // lost.
  if (host_->is_device_lost()) {
    created_ = pGLHost::next_stamp();
    return true;
  }
  // dynamic_cast rejects texture data that is not a gl_texture_source.
  auto* src = dynamic_cast<gl_texture_source*>(data);
  if (!src || !src->pixels()) {
    log_message("gl", "gl_texture::update [%ux%u]: no texture data to upload", width_, height_);
    return false;
  }
  if (src->format() != format_) {
    // The pixels would be read with this texture's layout: a smaller format
    // would be read past its end.
    log_message("gl", "gl_texture::update [%ux%u]: data format %d does not match texture format %d",
                width_, height_, src->format(), format_);
    return false;
  }
  if (name_ == 0) {
    log_message("gl", "gl_texture::update [%ux%u format %d]: no GL texture on this device", width_,
                height_, format_);
    return false;
  }
  upload_kind u = upload_of(host_, format_);
  glBindTexture(GL_TEXTURE_2D, name_);
  if (!gl_check_error("glBindTexture")) return false;
  std::vector<uint8_t> scratch;
  // scratch must stay alive until the GL call below, because pixels may point into it.
  const void* pixels = pixels_for(u, src, scratch);
  if (u.compressed) {
    // The compressed path passes the source's whole byte size, so the source must cover the
    // sub-rectangle exactly.
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, x, y, src->pixel_width(), src->pixel_height(),
                              u.internal, src->byte_size(), pixels);
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, src->pixel_width(), src->pixel_height(), u.format,
                    u.type, pixels);
  }
  const bool ok = gl_check_error("glTexSubImage2D");
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!ok) return false;
  uploaded_ = pGLHost::next_stamp();
  return true;
}

pPtr<pTextureData> gl_texture::read_back() {
  if (host_->is_device_lost() || name_ == 0) return nullptr;
  // glReadPixels below always writes RGBA bytes. An rgb block also holds four bytes per pixel, the
  // layout that update narrows.
  int out_format = format_ == pf_rgb ? pf_rgb : pf_rgba8;
  pPtr<pTextureData> data(host_->new_texture_data(static_cast<int>(width_),
                                                  static_cast<int>(height_), out_format));
  lock_record rec;
  if (!data->lock(&rec)) return nullptr;
  GLuint fbo = 0;
  // GL ES 2 reads pixels only from a framebuffer, so the texture is attached to a temporary one.
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name_, 0);
  gl_check_error("bind fbo");
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE)
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA,
                 GL_UNSIGNED_BYTE, rec.bits);
  gl_check_error("gl_texture::read_back");
  glDeleteFramebuffers(1, &fbo);
  // Binding the temporary framebuffer moved GL away from the cached target.
  host_->restore_framebuffer();
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log_message("gl", "gl_texture::read_back [%ux%u format %d]: not readable (status %x)", width_,
                height_, format_, status);
    return nullptr;
  }
  data->unlock();
  return data;
}

bool gl_texture_source::save(const char* path) {
  const char* dot = path ? std::strrchr(path, '.') : nullptr;
  if (!dot || !pixels_) return false;
  // The key comes from the text after the last dot; a path without a dot is refused above.
  const std::string ext = codecKey(dot + 1);

  lock_record rec;
  if (!lock(&rec)) return false;
  bool dxt = format_ == pf_dxt1 || format_ == pf_dxt5;
  // Whole rows of pixels, or whole rows of 4x4 blocks.
  int64_t bytes = dxt ? static_cast<int64_t>(rec.pitch) * ((height_ + 3) / 4)
                      : static_cast<int64_t>(rec.pitch) * height_;
  // The row count is clamped to the block, so the copy never reads past the end of pixels_.
  if (bytes > byte_size_) bytes = byte_size_;
  pPtr<pBuffer> copy(new pBuffer(rec.bits, static_cast<int32_t>(bytes)));
  unlock();

  image_data image;
  image.height = static_cast<uint32_t>(height_);
  image.width = static_cast<uint32_t>(width_);
  image.depth = 1;
  image.pitch = static_cast<uint32_t>(rec.pitch);
  image.data = copy;
  image.mip_levels = 0;
  image.kind = ik_plain;
  image.format = format_;

  // Only the DDS codec takes DXT blocks; every other one gets plain RGBA.
  if (dxt && ext != "dds") {
    // The DXT data is decompressed into a new buffer with a pitch of four bytes per pixel.
    pPtr<pBuffer> rgba = decompressDXT(format_, copy->getData(), width_, height_);
    if (!rgba) return false;
    image.data = rgba;
    image.pitch = static_cast<uint32_t>(width_) * 4;
    image.format = pf_rgba8;
  }
  codec* c = codec::find(ext.c_str());
  if (!c) {
    log_message("gl", "texture data save [%s]: no image codec for \"%s\"", path, ext.c_str());
    return false;
  }
  pPtr<pBuffer> encoded = c->encode(image);
  if (!encoded) return false;
  // The result is false when no codec matches, when encoding fails or when the write fails.
  return encoded->writeToFile(path);
}

}  // namespace zelko::render
