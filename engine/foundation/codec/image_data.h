// Pixel-format codes and the decoded image record shared by the image codecs,
// texture data, render textures and the frame-pack reader.
//
// Threads: plain values and pure functions; a record is used by one thread at
// a time (decoded on a loader worker, handed to the main thread for upload).
// Units: widths, heights and depths in pixels, pitches and sizes in bytes.
#pragma once

#include <cstdint>

#include "foundation/buffer.h"
#include "foundation/ref.h"

namespace zelko::render {

// Pixel-format codes; every other value is invalid.
enum pixel_format : int32_t {
  pf_none = 0,       // empty record: the bytes did not decode
  pf_rgb = 1,        // R, G, B and an ignored fourth byte (32 bits)
  pf_rgba8 = 2,      // R, G, B, A bytes (32 bits)
  pf_rgba4444 = 3,   // 16 bits, R in the top nibble
  pf_rgb565 = 4,     // 16 bits
  pf_a8 = 5,         // 8 bits
  pf_dxt1 = 6,       // 8 bytes per 4x4 block
  pf_dxt5 = 7,       // 16 bytes per 4x4 block
  pf_pvrtc2 = 8,     // PVRTC 2 bpp RGBA
  pf_pvrtc4 = 9,     // PVRTC 4 bpp RGBA
};

// What a record holds (image_data::kind).
enum image_kind : int32_t {
  ik_plain = 0,   // general decoder
  ik_single = 1,  // DDS single surface
  ik_cube = 3,    // DDS cube map, six faces
  ik_volume = 5,  // DDS volume, depth slices
};

// Bits per pixel of a format; 0 outside 1-9.
constexpr int bitsPerPixel(int format) {
  switch (format) {
    case pf_rgb:
    case pf_rgba8:
      return 32;
    case pf_rgba4444:
    case pf_rgb565:
      return 16;
    case pf_a8:
      return 8;
    case pf_dxt1:
      return 4;
    case pf_dxt5:
      return 8;
    case pf_pvrtc2:
      return 2;
    case pf_pvrtc4:
      return 4;
    default:
      return 0;
  }
}

// Formats 6-9 are stored in blocks.
constexpr bool isCompressedFormat(int format) { return format >= pf_dxt1 && format <= pf_pvrtc4; }

// Bytes of one image of w x h x d pixels in the given format; 0 for an
// invalid format. Computed in 64 bits and saturated at UINT64_MAX, so that
// sizes read from files can neither wrap nor pass a bounds check.
constexpr uint64_t imageByteSize(uint64_t w, uint64_t h, uint64_t d, int format) {
  using wide = unsigned __int128;
  wide bytes = 0;
  switch (format) {
    case pf_rgb:
    case pf_rgba8:
    case pf_rgba4444:
    case pf_rgb565:
    case pf_a8:
      bytes = wide{w} * h * d * static_cast<uint64_t>(bitsPerPixel(format)) / 8;
      break;
    case pf_dxt1:
      bytes = wide{(w + 3) / 4} * ((h + 3) / 4) * d * 8;
      break;
    case pf_dxt5:
      bytes = wide{(w + 3) / 4} * ((h + 3) / 4) * d * 16;
      break;
    case pf_pvrtc2:
      bytes = (wide{w < 16 ? 16 : w} * (h < 8 ? 8 : h) * 2 + 7) / 8;
      break;
    case pf_pvrtc4:
      bytes = (wide{w < 8 ? 8 : w} * (h < 8 ? 8 : h) * 4 + 7) / 8;
      break;
    default:
      return 0;
  }
  return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

// Bytes of levels 0..levels (inclusive) of faces faces, each level halving w,
// h and d (never below 1). Saturates at UINT64_MAX.
constexpr uint64_t mipChainByteSize(uint32_t levels, uint32_t faces, uint64_t w, uint64_t h,
                                    uint64_t d, int format) {
  unsigned __int128 total = 0;
  for (uint64_t level = 0; level <= levels && total < UINT64_MAX; ++level) {
    total += static_cast<unsigned __int128>(faces) * imageByteSize(w, h, d, format);
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    d = d > 1 ? d / 2 : 1;
  }
  return total > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(total);
}

// A decoded (or to-be-encoded) image, passed by value. Copies share the pixel
// buffer. An empty record (no data, format 0) means the bytes did not decode.
struct image_data {
  uint32_t height = 0;   // rows of pixels
  uint32_t width = 0;    // pixels; 0 when decoding failed
  uint32_t depth = 1;    // 1, or the slice count of a volume
  uint32_t pitch = 0;    // bytes per row as the decoder produced it
  pPtr<pBuffer> data;    // faces one after another, each its mip levels largest first
  uint16_t mip_levels = 0;  // levels beyond the first
  int32_t kind = ik_plain;  // image_kind
  int32_t format = pf_none; // pixel_format
  int32_t bpp = 0;          // bits per pixel, set by the general decoder (32 or 16)

  bool empty() const { return width == 0 || format == pf_none; }
};

}  // namespace zelko::render
