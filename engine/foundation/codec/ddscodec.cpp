/*
 * Reads and writes DDS files holding DXT1 or DXT5 blocks, checking the header against the byte
 * count before anything is copied. decode accepts plain surfaces, cube maps and volumes with their
 * mip chains, while encode writes one 2D level. A single dds_codec is created on first
 * registration and registered under "dds"; a mutex guards its creation and deletion.
 */
#include "foundation/codec/ddscodec.h"

#include <cstring>
#include <mutex>

#include "foundation/byte_order.h"
#include "foundation/log.h"

namespace zelko::render {
namespace {

constexpr uint32_t dds_header_size = 124;
constexpr uint32_t dds_data_offset = 4 + dds_header_size;
constexpr uint32_t ddpf_size = 32;
constexpr uint32_t caps_mipmap = 0x400000;
constexpr uint32_t caps2_cubemap = 0x200;
constexpr uint32_t caps2_volume = 0x200000;
constexpr uint32_t flags_written = 0x1007;  // caps, height, width, pixel format
constexpr uint32_t ddpf_fourcc = 4;
constexpr uint32_t caps_texture = 0x1000;

// Reads the four characters as a little-endian word, the order in which the format code sits in
// the file.
uint32_t fourcc(const char* s) { return get_le32(reinterpret_cast<const uint8_t*>(s)); }

// The next mip dimension: halved but never below 1, e.g. 5 → 2 → 1 → 1.
uint64_t half(uint64_t v) { return v > 1 ? v / 2 : 1; }

std::mutex& instance_mutex() {
  static std::mutex m;
  return m;
}
dds_codec* instance = nullptr;

}  // namespace

std::string dds_codec::identify(const void* data, int size) {
  if (!data || size <= 3 || std::memcmp(data, "DDS ", 4) != 0) return "";
  return "dds";
}

image_data dds_codec::decode(const void* data, int size, bool) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The header offsets below count from the file start, with the 4-byte "DDS " magic included.
  if (!bytes || size < static_cast<int>(dds_data_offset)) return {};
  if (get_le32(bytes) != fourcc("DDS ") || get_le32(bytes + 4) != dds_header_size ||
      get_le32(bytes + 76) != ddpf_size)
    return {};
  int32_t format;
  const uint32_t code = get_le32(bytes + 84);
  if (code == fourcc("DXT1"))
    format = pf_dxt1;
  else if (code == fourcc("DXT5"))
    format = pf_dxt5;
  else
    return {};

  const uint32_t height = get_le32(bytes + 12);
  const uint32_t width = get_le32(bytes + 16);
  if (width == 0 || height == 0) return {};
  const uint32_t caps = get_le32(bytes + 108);
  const uint32_t caps2 = get_le32(bytes + 112);

  // A mip map count of 0 still means the one surface that is always there.
  uint32_t levels = 0;
  if (caps & caps_mipmap) {
    const uint32_t count = get_le32(bytes + 28);
    // The file counts the top level too, while levels counts only the smaller ones: a count of 9
    // gives 8, and the loop below then visits 9 levels.
    levels = count > 0 ? count - 1 : 0;
  }
  // Keeps the count within the uint16_t mip_levels field it is stored in.
  if (levels > UINT16_MAX) return {};

  uint32_t faces = 1, depth = 1;
  int32_t kind = ik_single;
  // When both caps2 bits are set, the cube map wins; depth stays 1 for it.
  if (caps2 & caps2_cubemap) {
    faces = 6;
    kind = ik_cube;
  } else if (caps2 & caps2_volume) {
    depth = get_le32(bytes + 24);
    if (depth == 0) depth = 1;
    kind = ik_volume;
  }

  // Sum the chain level by level and stop as soon as it passes what the data
  // holds, so that a huge announced chain costs nothing.
  const uint64_t available = static_cast<uint64_t>(size) - dds_data_offset;
  uint64_t total = 0;
  {
    uint64_t w = width, h = height, d = depth;
    for (uint32_t level = 0; level <= levels; ++level) {
      const uint64_t level_bytes = imageByteSize(w, h, d, format);
      // Compared per face before multiplying, so faces * level_bytes cannot wrap; UINT64_MAX marks
      // the chain as too large.
      if (level_bytes > available / faces) {
        total = UINT64_MAX;
        break;
      }
      total += faces * level_bytes;
      if (total > available) break;
      w = half(w), h = half(h), d = half(d);
    }
  }
  if (total > available) {
    log_message("DDS", "decode: %ux%ux%u %s with %u levels and %u faces needs more than %d bytes",
                width, height, depth, format == pf_dxt1 ? "DXT1" : "DXT5", levels + 1, faces, size);
    return {};
  }

  // The buffer holds the faces one after another, each its levels largest
  // first: exactly the file's order, so one copy does.
  pPtr<pBuffer> out(new pBuffer(static_cast<int>(total)));
  // total is at most available here, so the copy stays inside the input.
  std::memcpy(out->getData(), bytes + dds_data_offset, total);

  image_data image;
  image.height = height;
  image.width = width;
  image.depth = depth;
  // The header's pitch field is passed through as stored.
  image.pitch = get_le32(bytes + 20);
  image.data = out;
  image.mip_levels = static_cast<uint16_t>(levels);
  image.kind = kind;
  image.format = format;
  return image;
}

pPtr<pBuffer> dds_codec::encode(const image_data& image) {
  if (image.format != pf_dxt1 && image.format != pf_dxt5) return nullptr;
  // Depth 1 and a single level: encode writes no mip chain, cube faces or volume.
  const uint64_t need = imageByteSize(image.width, image.height, 1, image.format);
  if (!image.data || image.width == 0 || image.height == 0 ||
      static_cast<uint64_t>(image.data->size()) != need) {
    log_message("DDS", "encode: %ux%u %s needs %llu bytes of blocks, the image holds %d",
                image.width, image.height, image.format == pf_dxt1 ? "DXT1" : "DXT5",
                static_cast<unsigned long long>(need), image.data ? image.data->size() : 0);
    return nullptr;
  }
  uint8_t header[dds_data_offset] = {};
  std::memcpy(header, "DDS ", 4);
  put_le32(header + 4, dds_header_size);
  put_le32(header + 8, flags_written);
  put_le32(header + 12, image.height);
  put_le32(header + 16, image.width);
  put_le32(header + 24, 1);
  put_le32(header + 76, ddpf_size);
  put_le32(header + 80, ddpf_fourcc);
  std::memcpy(header + 84, image.format == pf_dxt1 ? "DXT1" : "DXT5", 4);
  put_le32(header + 108, caps_texture);

  pPtr<pBuffer> out(new pBuffer());
  // Reserving room for the header, the blocks and the NUL that each write stores after its bytes
  // lets both writes land without regrowing.
  out->reserve(static_cast<int>(sizeof header + need + 1));
  out->write(header, sizeof header);
  out->write(image.data->getData(), static_cast<int>(need));
  // Rewinds so a reader of the returned buffer starts at the magic.
  out->seek(0, 0);
  return out;
}

void dds_codec::registerCodec() {
  std::lock_guard lock(instance_mutex());
  // Repeated calls reuse the one instance and register it again.
  if (!instance) instance = new dds_codec();
  codec::registerCodec(instance);
}

void dds_codec::unregisterCodec() {
  std::lock_guard lock(instance_mutex());
  if (!instance) return;
  codec::removeCodec(instance);
  // Removed before deletion so the registry never holds the freed pointer.
  delete instance;
  instance = nullptr;
}

}  // namespace zelko::render
