/*
 * Wraps FreeImage as one codec per file extension it lists, decoding into RGBA8 or RGBA4444
 * records and encoding RGB, RGBA8 or RGB565 images. decode refuses formats outside a fixed list
 * and reads the declared size from the header first, so an oversized image is rejected before
 * FreeImage allocates its pixels. A thread-local mode tells the single FreeImage message handler
 * whether the current call is loading, saving or should stay silent. registerCodecs creates and
 * registers the codecs, and unregisterCodecs removes and deletes them.
 */
#include "foundation/codec/freeimage_codec.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/log.h"

namespace zelko::render {
namespace {

constexpr int fif_dds = 24;  // FreeImage's own DDS plug-in

std::mutex& list_mutex() {
  static std::mutex m;
  return m;
}
std::vector<freeimage_codec*>& codec_list() {
  static std::vector<freeimage_codec*> list;
  return list;
}

// A read-only FreeImage memory stream over caller bytes, closed on scope exit.
struct memory_stream {
  // Wraps the caller's bytes without copying them; the const cast only satisfies FreeImage's
  // signature, since these streams are used only for loading.
  memory_stream(const void* data, int size)
      : stream(FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)),
                                    static_cast<DWORD>(size))) {}
  // A FreeImage-owned growable stream, used as the target of a save.
  memory_stream() : stream(FreeImage_OpenMemory()) {}
  ~memory_stream() {
    if (stream) FreeImage_CloseMemory(stream);
  }
  memory_stream(const memory_stream&) = delete;
  memory_stream& operator=(const memory_stream&) = delete;
  FIMEMORY* stream;
};

struct bitmap {
  explicit bitmap(FIBITMAP* b) : dib(b) {}
  // Unloads on every early return; decode swaps dib after conversion and unloads the old bitmap
  // itself.
  ~bitmap() {
    if (dib) FreeImage_Unload(dib);
  }
  bitmap(const bitmap&) = delete;
  bitmap& operator=(const bitmap&) = delete;
  FIBITMAP* dib;
};

// FreeImage has one process-wide message handler, set once by registerCodecs;
// each thread says what its messages are about.
enum class message_mode { load, save, quiet };
thread_local message_mode current_mode = message_mode::load;

struct mode_scope {
  // Saves the caller's mode and restores it on exit, so encode's save scope survives save's inner
  // quiet scope.
  explicit mode_scope(message_mode m) : saved(current_mode) { current_mode = m; }
  ~mode_scope() { current_mode = saved; }
  mode_scope(const mode_scope&) = delete;
  mode_scope& operator=(const mode_scope&) = delete;
  message_mode saved;
};

void message_handler(FREE_IMAGE_FORMAT fif, const char* message) {
  if (current_mode == message_mode::quiet) return;
  if (current_mode == message_mode::save) {
    log_message("FREEIMAGE", "FreeImageSaveErrorHandler: %s", message ? message : "");
    return;
  }
  const char* type = fif != FIF_UNKNOWN ? FreeImage_GetFormatFromFIF(fif) : nullptr;
  log_message("FREEIMAGE", "FreeImageLoadErrorHandler: %s, %s", message ? message : "",
              type ? type : "unknown type");
}


// The size a GIF's first frame is decoded at: its logical screen and its
// first image descriptor, whichever is larger in each direction.
bool gif_size(const uint8_t* d, size_t n, uint64_t& w, uint64_t& h) {
  if (n < 13 || std::memcmp(d, "GIF", 3) != 0) return false;
  // The logical screen's width and height sit at offsets 6 and 8 of the 13-byte header.
  w = get_le16(d + 6), h = get_le16(d + 8);
  size_t p = 13;
  // Skips the global colour table when bit 0x80 is set: 3 bytes times 2^(N+1) entries, e.g. N = 7
  // gives 768 bytes.
  if (d[10] & 0x80) p += size_t{3} << ((d[10] & 7) + 1);
  while (p < n) {
    if (d[p] == 0x2C) {
      // An image descriptor's width and height are at offsets 5 and 7 after its separator, so 9
      // bytes must remain.
      if (p + 9 > n) return false;
      w = std::max<uint64_t>(w, get_le16(d + p + 5));
      h = std::max<uint64_t>(h, get_le16(d + p + 7));
      return true;
    }
    // Anything other than an extension before the first descriptor, including the trailer, means
    // no frame size can be found.
    if (d[p] != 0x21) return false;
    p += 2;  // extension introducer and label, then its sub-blocks
    while (p < n && d[p] != 0) p += size_t{d[p]} + 1;
    // Steps past the zero-length block that ends the extension; the outer loop's check catches a
    // run past the end.
    ++p;
  }
  return false;
}

// The formats whose FreeImage readers take hostile bytes without harm (the
// image formats games ship and download). Readers of the rarer formats
// (layered, camera raw, vector and others) write outside their buffers on
// malformed files, so images in those formats are refused.
bool reads_outside_bytes(FREE_IMAGE_FORMAT format) {
  // True for the listed formats; decode and declaredSize refuse every other one before FreeImage
  // parses its bytes.
  switch (format) {
    case FIF_PNG:
    case FIF_JPEG:
    case FIF_BMP:
    case FIF_TARGA:
    case FIF_GIF:
    case FIF_TIFF:
    case FIF_WEBP:
    case FIF_ICO:
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
    case FIF_DDS:
      return true;
    default:
      return false;
  }
}

// The width and height the image declares, read without decoding its pixels:
// through FreeImage's header-only load where the format has one, else from
// the format's own header. False when the size cannot be known beforehand.
bool declared_size(FREE_IMAGE_FORMAT format, const void* data, int size, uint64_t& w,
                   uint64_t& h) {
  const auto* d = static_cast<const uint8_t*>(data);
  const auto n = static_cast<size_t>(size);
  // FIF_LOAD_NOPIXELS makes FreeImage parse only the header, so this probe allocates no pixel
  // memory.
  if (FreeImage_FIFSupportsNoPixels(format)) {
    memory_stream mem(data, size);
    if (!mem.stream) return false;
    bitmap head(FreeImage_LoadFromMemory(format, mem.stream, FIF_LOAD_NOPIXELS));
    if (!head.dib) return false;
    w = FreeImage_GetWidth(head.dib), h = FreeImage_GetHeight(head.dib);
    return true;
  }
  switch (format) {
    case FIF_GIF:
      return gif_size(d, n, w, h);
    case FIF_DDS:
      if (n < 20 || std::memcmp(d, "DDS ", 4) != 0) return false;
      // The DDS height and width are at file offsets 12 and 16; 20 bytes cover both.
      h = get_le32(d + 12), w = get_le32(d + 16);
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string freeimage_codec::identify(const void* data, int size) {
  if (!data || size <= 0) return "";
  memory_stream mem(data, size);
  if (!mem.stream) return "";
  // Sniffs the signature; the answer is FreeImage's format name lower-cased, which findByContent
  // may then look up under a key other than this codec's.
  const FREE_IMAGE_FORMAT type = FreeImage_GetFileTypeFromMemory(mem.stream, size);
  if (type == FIF_UNKNOWN) return "";
  return codecKey(FreeImage_GetFormatFromFIF(type));
}

bool freeimage_codec::declaredSize(const void* data, int size, uint64_t* width, uint64_t* height) {
  if (!data || size <= 0 || !width || !height) return false;
  const auto format = static_cast<FREE_IMAGE_FORMAT>(fif);
  return reads_outside_bytes(format) && declared_size(format, data, size, *width, *height);
}

image_data freeimage_codec::decode(const void* data, int size, bool to4444) {
  if (!data || size <= 0) return {};
  const auto format = static_cast<FREE_IMAGE_FORMAT>(fif);
  if (!reads_outside_bytes(format)) {
    log_message("FREEIMAGE", "decode %s: images of this format are not read", name.c_str());
    return {};
  }
  uint64_t declared_w = 0, declared_h = 0;
  // An image whose size cannot be known up front is refused, because the pixel limit could not be
  // checked before decoding.
  if (!declared_size(format, data, size, declared_w, declared_h)) {
    log_message("FREEIMAGE", "decode %s: the image's size cannot be read before decoding",
                name.c_str());
    return {};
  }
  // Example: a 10000 x 10000 header is 100,000,000 pixels, above 67,108,864 (8192 x 8192), and is
  // refused before the full load.
  if (declared_w * declared_h > max_image_pixels) {
    log_message("FREEIMAGE", "decode %s: a %llux%llu image is over the limit of %llu pixels",
                name.c_str(), static_cast<unsigned long long>(declared_w),
                static_cast<unsigned long long>(declared_h),
                static_cast<unsigned long long>(max_image_pixels));
    return {};
  }
  memory_stream mem(data, size);
  if (!mem.stream) return {};
  bitmap bmp(FreeImage_LoadFromMemory(format, mem.stream, 0));
  // Only standard bitmaps; FreeImage's other image types, such as high bit-depth or floating-point
  // ones, are refused.
  if (!bmp.dib || FreeImage_GetImageType(bmp.dib) != FIT_BITMAP) return {};
  // Every remaining bitmap is brought to 32 bits so the copy loop below can read four bytes per
  // pixel.
  if (FreeImage_GetBPP(bmp.dib) != 32) {
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(bmp.dib);
    FreeImage_Unload(bmp.dib);
    bmp.dib = converted;
    if (!bmp.dib) return {};
  }

  const uint32_t width = FreeImage_GetWidth(bmp.dib);
  const uint32_t height = FreeImage_GetHeight(bmp.dib);
  if (width == 0 || height == 0) return {};
  // The decoded size is checked again, since the header probe and the full load may disagree.
  if (uint64_t{width} * height > max_image_pixels) {
    log_message("FREEIMAGE", "decode %s: the %ux%u image is larger than it declared", name.c_str(),
                width, height);
    return {};
  }
  const uint64_t row_bytes = static_cast<uint64_t>(width) * (to4444 ? 2 : 4);
  // RGBA4444 rows are packed tight at 2 bytes per pixel; RGBA8 rows keep FreeImage's pitch.
  const uint64_t pitch = to4444 ? row_bytes : FreeImage_GetPitch(bmp.dib);
  // A pBuffer holds at most 2^31 - 2 bytes plus its NUL; 8192 x 8192 RGBA8 needs 268,435,456, well
  // within.
  if (pitch * height > INT32_MAX - 1) {
    log_message("FREEIMAGE", "decode: %ux%u %s image is too large", width, height, name.c_str());
    return {};
  }

  pPtr<pBuffer> out(new pBuffer(static_cast<int>(pitch * height)));
  auto* dst = reinterpret_cast<uint8_t*>(out->getData());
  for (uint32_t y = 0; y < height; ++y) {
    // FreeImage keeps the bottom row first; the record starts with the top.
    const BYTE* src = FreeImage_GetScanLine(bmp.dib, static_cast<int>(height - 1 - y));
    uint8_t* row = dst + pitch * y;
    for (uint32_t x = 0; x < width; ++x) {
      // FI_RGBA_* give the channel positions inside FreeImage's 32-bit pixel, which follow the
      // platform's byte order.
      const BYTE* p = src + 4 * x;
      const uint8_t r = p[FI_RGBA_RED], g = p[FI_RGBA_GREEN], b = p[FI_RGBA_BLUE],
                    a = p[FI_RGBA_ALPHA];
      if (to4444) {
        // 16-bit R4 G4 B4 A4 from the top nibble down, little-endian.
        row[2 * x] = static_cast<uint8_t>((a >> 4) | (b & 0xF0));
        // Example: r 0xFF, g 0x80, b 0x40, a 0x10 give the bytes 0x41, 0xF8, the 16-bit value
        // 0xF841.
        row[2 * x + 1] = static_cast<uint8_t>((g >> 4) | (r & 0xF0));
      } else {
        uint8_t* q = row + 4 * x;
        q[0] = r, q[1] = g, q[2] = b, q[3] = a;
      }
    }
  }

  image_data image;
  image.height = height;
  image.width = width;
  image.depth = 1;
  image.pitch = static_cast<uint32_t>(pitch);
  image.data = out;
  image.mip_levels = 0;
  image.kind = ik_plain;
  image.format = to4444 ? pf_rgba4444 : pf_rgba8;
  image.bpp = to4444 ? 16 : 32;
  return image;
}

pPtr<pBuffer> freeimage_codec::encode(const image_data& image) {
  if (image.format != pf_rgb && image.format != pf_rgba8 && image.format != pf_rgb565)
    return nullptr;
  mode_scope saving(message_mode::save);
  const auto format = static_cast<FREE_IMAGE_FORMAT>(fif);
  // 32 bits where the format takes them, else 24. Some formats list 32 bits
  // for another colour model only (JPEG: CMYK), so a refused 32-bit save
  // is tried again with 24.
  int depths[2], tries = 0;
  if (FreeImage_FIFSupportsExportBPP(format, 32)) depths[tries++] = 32;
  if (FreeImage_FIFSupportsExportBPP(format, 24)) depths[tries++] = 24;
  if (tries == 0) return nullptr;

  const uint32_t width = image.width, height = image.height;
  // Source rows use 2 bytes per pixel for RGB565 and 4 for RGB and RGBA8, rounded up to a multiple
  // of 4: a 3-pixel RGB565 row is 6 bytes padded to 8.
  const uint64_t src_row =
      (static_cast<uint64_t>(width) * (image.format == pf_rgb565 ? 2 : 4) + 3) & ~uint64_t{3};
  // The int casts in save need width and height within INT32_MAX, and the data must cover every
  // padded row.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || !image.data ||
      static_cast<uint64_t>(image.data->size()) < src_row * height) {
    log_message("FREEIMAGE", "encode %s: %ux%u image of format %d holds %d bytes, %llu needed",
                name.c_str(), width, height, image.format, image.data ? image.data->size() : 0,
                static_cast<unsigned long long>(src_row * height));
    return nullptr;
  }

  for (int t = 0; t < tries; ++t) {
    // Only the last attempt lets FreeImage's messages through, so a refused 32-bit try stays
    // silent when the 24-bit one succeeds.
    if (pPtr<pBuffer> out = save(image, src_row, depths[t], t + 1 == tries)) return out;
  }
  return nullptr;
}

pPtr<pBuffer> freeimage_codec::save(const image_data& image, uint64_t src_row, int bits,
                                    bool last) {
  mode_scope saving(last ? message_mode::save : message_mode::quiet);
  const uint32_t width = image.width, height = image.height;
  // bits is 32 or 24, as encode chose; FreeImage stores rows bottom first, so source row y goes to
  // scanline height - 1 - y.
  bitmap bmp(FreeImage_AllocateT(FIT_BITMAP, static_cast<int>(width), static_cast<int>(height),
                                 bits));
  if (!bmp.dib) return nullptr;
  const auto* src = reinterpret_cast<const uint8_t*>(image.data->getData());
  const int step = bits / 8;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = src + src_row * y;
    BYTE* dst = FreeImage_GetScanLine(bmp.dib, static_cast<int>(height - 1 - y));
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t r, g, b, a;
      if (image.format == pf_rgb565) {
        // RGB565 is read little-endian and widened by placing each field in the top bits: 0xFFFF
        // gives r 0xF8, g 0xFC, b 0xF8.
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        r = static_cast<uint8_t>((v >> 8) & 0xF8);
        g = static_cast<uint8_t>((v >> 3) & 0xFC);
        b = static_cast<uint8_t>((v << 3) & 0xF8);
        a = 255;
      } else {
        const uint8_t* p = row + 4 * x;
        r = p[0], g = p[1], b = p[2];
        // RGB pixels still take 4 bytes; the fourth is ignored and alpha is opaque.
        a = image.format == pf_rgb ? 255 : p[3];
      }
      BYTE* q = dst + step * x;
      q[FI_RGBA_RED] = r, q[FI_RGBA_GREEN] = g, q[FI_RGBA_BLUE] = b;
      if (bits == 32) q[FI_RGBA_ALPHA] = a;
    }
  }

  memory_stream mem;
  if (!mem.stream ||
      !FreeImage_SaveToMemory(static_cast<FREE_IMAGE_FORMAT>(fif), bmp.dib, mem.stream, 0)) {
    if (last)
      log_message("FREEIMAGE", "encode %s: FreeImage could not write the %ux%u image",
                  name.c_str(), width, height);
    return nullptr;
  }
  BYTE* bytes = nullptr;
  DWORD count = 0;
  // AcquireMemory points into the stream's own storage, which is freed when mem closes at scope
  // exit; the pBuffer constructor copies the bytes before that.
  if (!FreeImage_AcquireMemory(mem.stream, &bytes, &count) || count == 0 ||
      count > INT32_MAX - 1) {
    log_message("FREEIMAGE", "encode %s: FreeImage wrote no bytes for the %ux%u image",
                name.c_str(), width, height);
    return nullptr;
  }
  return pPtr<pBuffer>(new pBuffer(bytes, static_cast<int>(count)));
}

void freeimage_codec::registerCodecs() {
  std::lock_guard lock(list_mutex());
  FreeImage_Initialise(FALSE);
  log_message("FREEIMAGE", "%s, %s", FreeImage_GetVersion(), FreeImage_GetCopyrightMessage());
  std::string supported = "Supported formats: ";
  const int count = FreeImage_GetFIFCount();
  for (int i = 0; i < count; ++i) {
    const char* list = FreeImage_GetFIFExtensionList(static_cast<FREE_IMAGE_FORMAT>(i));
    if (!list) continue;
    if (i > 0) supported += ",";
    supported += list;
    std::string ext;
    // Splits the comma list; the loop also acts on the terminating NUL so the last extension is
    // registered.
    for (const char* p = list;; ++p) {
      if (*p && *p != ',') {
        ext += *p;
        continue;
      }
      if (!ext.empty()) {
        // This one format's extensions get a "-c" suffix, so they register under a key distinct
        // from the plain extension.
        if (i == fif_dds) ext += "-c";
        // An extension already registered, by another codec or by an earlier format in this loop,
        // keeps its first owner.
        if (!codec::find(ext.c_str())) {
          auto* c = new freeimage_codec(ext, i);
          codec_list().push_back(c);
          codec::registerCodec(c);
        }
      }
      ext.clear();
      if (!*p) break;
    }
  }
  log_message("FREEIMAGE", "%s", supported.c_str());
  // Installed once for the whole process; each thread's current mode decides how a message is
  // logged.
  FreeImage_SetOutputMessage(message_handler);
}

void freeimage_codec::unregisterCodecs() {
  std::lock_guard lock(list_mutex());
  FreeImage_DeInitialise();
  // Each codec this file created is removed before deletion; removeCodec leaves any entry that
  // another codec has taken over.
  for (freeimage_codec* c : codec_list()) {
    codec::removeCodec(c);
    delete c;
  }
  codec_list().clear();
}

}  // namespace zelko::render
