#include "foundation/image_file.h"

#include <snappy.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/byte_order.h"
#include "foundation/codec/codec.h"
#include "foundation/file_replace.h"
#include "foundation/log.h"
#include "foundation/text.h"

namespace zelko {
namespace {

constexpr uint32_t kxi_magic = 'I' | 'X' << 8 | 'K' << 16;  // "IXK\0"
constexpr uint64_t header_bytes = 54;
constexpr uint64_t entry_bytes = 20;
constexpr uint64_t snappy_skip = 128;  // bytes before a snappy frame's data
constexpr uint8_t encoding_snappy_dxt5 = 7;
constexpr uint8_t encoding_images = 2;

int32_t round4(uint16_t v) { return (static_cast<int32_t>(v) + 3) & ~3; }

const char* name_of(const pBuffer& buffer) {
  const char* name = const_cast<pBuffer&>(buffer).getName();
  return or_empty(name);
}

// The largest file the patchers read: a header, a full frame table and the
// pixels of the largest image the codecs accept as 32-bit pixels. A pack
// beyond it holds more than any frame can show; reading it whole would only
// fill memory (a device such as /dev/zero never ends).
constexpr uint64_t max_pack_file_bytes =
    header_bytes + entry_bytes * 255 + render::max_image_pixels * 4;

enum class file_read { ok, missing, not_regular, too_large };

// Reads a whole host file of at most limit bytes. Only regular files are
// read (opened without waiting, so a FIFO cannot hold the caller), and a
// file that grows past limit while it is read is refused too.
file_read read_file(const char* path, uint64_t limit, std::vector<uint8_t>& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return file_read::missing;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return file_read::missing;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return file_read::not_regular;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return file_read::too_large;
  }
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[65536];
  file_read result = file_read::ok;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = file_read::missing;
      break;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<uint64_t>(n) > limit) {
      result = file_read::too_large;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return result;
}

// Reads a pack file, lets patch change its header and writes it back. The
// new bytes go to a temporary file beside it that replaces the pack only
// once written whole, so a failed write leaves the old pack as it was.
template <class F>
int patch_file(const char* path, F patch) {
  std::vector<uint8_t> bytes;
  switch (path ? read_file(path, max_pack_file_bytes, bytes) : file_read::missing) {
    case file_read::ok:
      break;
    case file_read::missing:
      console_print("file %s not exist\n", path ? path : "(null)");
      return -1;
    case file_read::not_regular:
      console_print("file %s is not a regular file\n", path);
      return -1;
    case file_read::too_large:
      console_print("file %s is larger than %llu bytes, more than a frame pack holds\n", path,
                    static_cast<unsigned long long>(max_pack_file_bytes));
      return -1;
  }
  // Only the header of a real pack is patched: other files are left alone.
  if (bytes.size() < header_bytes || get_le32(bytes.data()) != kxi_magic) {
    console_print("file %s is not a frame pack\n", path);
    return -1;
  }
  patch(bytes.data());

  struct stat st {};
  const mode_t mode = ::stat(path, &st) == 0 ? (st.st_mode & 07777) : 0644;
  switch (replace_file(path, bytes.data(), bytes.size(), mode)) {
    case replace_result::done:
      break;
    case replace_result::no_temporary:
      log_message("FTEX", "patching %s: cannot create a temporary file beside it (%s)", path,
                  std::strerror(errno));
      return -2;
    case replace_result::not_written:
      log_message("FTEX", "patching %s: the file could not be written (%s)", path,
                  std::strerror(errno));
      return -2;
  }
  return 0;
}

}  // namespace

namespace {

// Where a pack keeps what the header does not hold itself.
struct kxi_layout {
  uint32_t count = 0;     // frames in the table
  uint32_t encoding = 0;  // how the frames are stored
  int32_t mask_offset = 0, mask_size = 0;
};

// One frame table entry: where the frame's stored bytes are.
struct kxi_entry {
  uint32_t size = 0, offset = 0;
};

// The fixed header: fills header and layout; false when the bytes cannot
// hold it.
bool read_kxi_header(const uint8_t* d, uint64_t n, int file_version, const char* fn,
                     const char* name, frame_pack_header& header, kxi_layout& layout) {
  if (n < header_bytes) {
    log_message("FTEX", "%s fail, %s: a header needs %llu bytes, the file has %llu", fn, name,
                static_cast<unsigned long long>(header_bytes), static_cast<unsigned long long>(n));
    return false;
  }
  header.version = static_cast<uint8_t>(file_version);
  layout.count = d[5];
  layout.encoding = file_version == 18 ? get_le32(d + 6) : encoding_snappy_dxt5;
  header.format = static_cast<int32_t>(layout.encoding);
  header.speed = get_le32(d + 10);
  header.keyx = get_le16(d + 14);
  header.keyy = get_le16(d + 16);
  header.width = get_le16(d + 18);
  header.height = get_le16(d + 20);
  header.mask_step = get_le32(d + 22);
  header.mask_width = get_le32(d + 26);
  header.mask_height = get_le32(d + 30);
  layout.mask_offset = static_cast<int32_t>(get_le32(d + 34));
  layout.mask_size = static_cast<int32_t>(get_le32(d + 38));
  header.scale = 1.0f;
  if (file_version == 18) {
    const int8_t percent = static_cast<int8_t>(d[50]);
    if (percent >= 1) header.scale = static_cast<float>(percent / 100.0);
  }
  header.frame_count = layout.count;
  return true;
}

// The frame table after the header: the frame rectangles and where each
// frame's bytes are; false when the table runs past the end.
bool read_kxi_frame_table(const uint8_t* d, uint64_t n, uint32_t count, const char* fn,
                          const char* name, std::vector<frame_pack_header::frame_rect>& rects,
                          std::vector<kxi_entry>& entries) {
  if (header_bytes + entry_bytes * count > n) {
    log_message("FTEX", "%s fail, %s: a table of %u frames runs past the end of the %llu bytes",
                fn, name, count, static_cast<unsigned long long>(n));
    return false;
  }
  rects.resize(count);
  entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = d + header_bytes + entry_bytes * i;
    rects[i] = frame_pack_header::frame_rect{static_cast<int16_t>(get_le16(e)),
                                             static_cast<int16_t>(get_le16(e + 2)),
                                             round4(get_le16(e + 4)), round4(get_le16(e + 6))};
    entries[i] = kxi_entry{get_le32(e + 8), get_le32(e + 12)};
  }
  return true;
}

// The hit-test mask the header points at (none when its size is 0); false
// when it lies outside the bytes.
bool read_kxi_mask(const uint8_t* d, uint64_t n, const kxi_layout& layout, const char* fn,
                   const char* name, std::vector<uint8_t>& mask) {
  const int32_t offset = layout.mask_offset, size = layout.mask_size;
  if (size < 0 ||
      (size > 0 && (offset < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) > n))) {
    log_message("FTEX", "%s fail, %s: a mask of %d bytes at %d lies outside the %llu bytes", fn,
                name, size, offset, static_cast<unsigned long long>(n));
    return false;
  }
  mask.assign(d + (size > 0 ? offset : 0), d + (size > 0 ? offset : 0) + size);
  return true;
}

// Frames stored as snappy-compressed DXT5 blocks; false at the first frame
// that is not such data (the frames before it stay in frames).
bool read_snappy_frames(const uint8_t* d, uint64_t n, const std::vector<kxi_entry>& entries,
                        const std::vector<frame_pack_header::frame_rect>& rects, const char* fn,
                        const char* name, std::vector<pImageFile::frame_source>& frames) {
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const uint64_t start = static_cast<uint64_t>(entries[i].offset) + snappy_skip;
    if (start + entries[i].size > n) {
      log_message("FTEX", "%s fail, %s: frame %u (%u bytes at %u) lies outside the %llu bytes", fn,
                  name, i, entries[i].size, entries[i].offset, static_cast<unsigned long long>(n));
      return false;
    }
    if (static_cast<uint64_t>(rects[i].w) * static_cast<uint64_t>(rects[i].h) >
        render::max_image_pixels) {
      log_message("FTEX", "%s fail, %s: frame %u of %dx%d is over the limit of %llu pixels", fn,
                  name, i, rects[i].w, rects[i].h,
                  static_cast<unsigned long long>(render::max_image_pixels));
      return false;
    }
    const char* source = reinterpret_cast<const char*>(d + start);
    const uint32_t stride = 4 * static_cast<uint32_t>(rects[i].w);
    const uint32_t rows = static_cast<uint32_t>(rects[i].h);
    const uint64_t room = static_cast<uint64_t>(stride) * rows / 4;
    size_t length = 0;
    if (!snappy::GetUncompressedLength(source, entries[i].size, &length) || length > room ||
        !snappy::IsValidCompressedBuffer(source, entries[i].size)) {
      log_message("FTEX",
                  "%s fail, %s: frame %u is not snappy data of at most %llu bytes (%ux%u DXT5)", fn,
                  name, i, static_cast<unsigned long long>(room), rects[i].w, rects[i].h);
      return false;
    }
    frames.push_back({static_cast<uint32_t>(length), static_cast<int32_t>(encoding_snappy_dxt5),
                      std::make_unique<snappy_unpaker>(d + start, entries[i].size, stride, rows)});
  }
  return true;
}

// Frames stored as encoded images (version 18), all in the format of the
// first; false at the first that cannot be decoded. header.format becomes the
// last decoded frame's format.
bool read_encoded_frames(const uint8_t* d, uint64_t n, const std::vector<kxi_entry>& entries,
                         const char* fn, const char* name, frame_pack_header& header,
                         std::vector<pImageFile::frame_source>& frames) {
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (static_cast<uint64_t>(entries[i].offset) + entries[i].size > n ||
        entries[i].size > INT32_MAX) {
      log_message("FTEX", "%s fail, %s: frame %u (%u bytes at %u) lies outside the %llu bytes", fn,
                  name, i, entries[i].size, entries[i].offset, static_cast<unsigned long long>(n));
      return false;
    }
  }
  if (entries.empty()) return true;
  render::codec* codec = render::codec::findByContent(
      d + entries[0].offset, static_cast<int>(std::min<uint32_t>(entries[0].size, 32)));
  if (!codec) {
    log_message("FTEX", "load_kxi_v18 fail, can't get codec");
    return false;
  }
  for (const kxi_entry& entry : entries) {
    render::image_data image =
        codec->decode(d + entry.offset, static_cast<int>(entry.size), true);
    header.format = image.format;
    if (image.width == 0 || !image.data) {
      log_message("FTEX", "decode fail!");
      return false;
    }
    const int32_t format = image.format;
    frames.push_back({entry.size, format, std::make_unique<raw_unpaker>(std::move(image))});
  }
  return true;
}

bool read_kxi(const pBuffer& buffer, int file_version, pImageFile::contents& out) {
  pBuffer& buf = const_cast<pBuffer&>(buffer);
  const char* fn = file_version == 18 ? "load_kxi_v18" : "load_kxi_v17";
  const char* name = name_of(buffer);
  const auto* d = reinterpret_cast<const uint8_t*>(buf.getData());
  const uint64_t n = buf.size() > 0 ? static_cast<uint64_t>(buf.size()) : 0;
  frame_pack_header& header = out.header;
  kxi_layout layout;
  if (!read_kxi_header(d, n, file_version, fn, name, header, layout)) return false;
  std::vector<kxi_entry> entries;
  try {
    if (!read_kxi_frame_table(d, n, layout.count, fn, name, header.rects, entries) ||
        !read_kxi_mask(d, n, layout, fn, name, header.mask))
      return false;
    if (layout.encoding == encoding_snappy_dxt5)
      return read_snappy_frames(d, n, entries, header.rects, fn, name, out.frames);
    if (layout.encoding == encoding_images && file_version == 18)
      return read_encoded_frames(d, n, entries, fn, name, header, out.frames);
    return false;
  } catch (const std::exception& e) {
    log_message("FTEX", "%s fail, %s (%s)", fn, name, e.what());
    return false;
  }
}

bool read_image(const pBuffer& buffer, pImageFile::contents& out) {
  pBuffer& buf = const_cast<pBuffer&>(buffer);
  const auto* data = reinterpret_cast<const uint8_t*>(buf.getData());
  const int size = buf.size();
  render::codec* codec = data ? render::codec::findByContent(data, std::min(size, 32)) : nullptr;
  if (!codec) {
    console_print("no codec finded!\n");
    return false;
  }
  render::image_data image = codec->decode(data, size, false);
  if (image.width == 0 || !image.data) return false;
  if (image.format != render::pf_rgba8 && image.format != render::pf_rgba4444 &&
      image.format != render::pf_dxt5) {
    console_print("format not support\n");
    return false;
  }
  if (image.width > UINT16_MAX || image.height > UINT16_MAX) {
    log_message("FTEX", "load %s: a %ux%u image is larger than a frame can be", name_of(buffer),
                image.width, image.height);
    return false;
  }
  frame_pack_header& header = out.header;
  header.version = 17;
  header.keyx = header.keyy = 0;
  header.format = image.format;
  header.speed = 4;
  header.width = static_cast<uint16_t>(image.width);
  header.height = static_cast<uint16_t>(image.height);
  header.frame_count = 1;
  header.rects.assign(1, frame_pack_header::frame_rect{0, 0, static_cast<int32_t>(image.width),
                                                       static_cast<int32_t>(image.height)});
  auto pixels = std::make_unique<raw_unpaker>(std::move(image));
  const auto length = static_cast<uint32_t>(pixels->bytes());
  out.frames.push_back({length, header.format, std::move(pixels)});
  return true;
}

}  // namespace

pImageFile::contents pImageFile::read(const pPtr<pBuffer>& buffer) {
  contents out;
  if (!buffer) return out;
  out.source = buffer;
  pBuffer& buf = *buffer;
  buf.seek(0, 0);
  uint8_t head[4] = {};
  if (buf.read(head, 4) == 4 && get_le32(head) == kxi_magic) {
    uint8_t file_version = 0;
    buf.read(&file_version, 1);
    buf.seek(0, 0);
    if (file_version != 17 && file_version != 18) return out;
    out.ok = read_kxi(buf, file_version, out);
    return out;
  }
  out.ok = read_image(buf, out);
  return out;
}

bool pImageFile::load(const pPtr<pBuffer>& buffer) {
  if (!buffer) return false;
  contents read_back = read(buffer);
  static_cast<frame_pack_header&>(*this) = std::move(read_back.header);
  for (const frame_source& source : read_back.frames) {
    // The unpacker may need more than length (an encoded frame's stored size
    // is smaller than its pixels): size the array for whichever is larger.
    const uint64_t size = std::max<uint64_t>(source.length, source.pixels->bytes());
    std::vector<uint8_t> frame(size, 0);
    source.pixels->unpack(frame.data(), 0);
    frames.push_back(std::move(frame));
  }
  return read_back.ok;
}

bool pImageFile::hitTest(int x, int y, int frame, int flags) const {
  if (frame_count == 0 || rects.empty()) return false;
  const int64_t n = static_cast<int64_t>(std::min<size_t>(frame_count, rects.size()));
  const frame_rect& r = rects[static_cast<size_t>(((frame % n) + n) % n)];
  const int64_t X = static_cast<int64_t>(x) + keyx;
  const int64_t Y = static_cast<int64_t>(y) + keyy;
  if (X < r.x || X >= static_cast<int64_t>(r.x) + r.w || Y < r.y ||
      Y >= static_cast<int64_t>(r.y) + r.h)
    return false;
  if (!(flags & 1) || mask.empty()) return true;
  const int64_t dx = X - r.x, dy = Y - r.y;
  // The last mask column and row never hit.
  if (dx >= static_cast<int64_t>(mask_width) - 1 || dy >= static_cast<int64_t>(mask_height) - 1)
    return false;
  const uint32_t row = mask_step ? static_cast<uint32_t>(dy) / mask_step * mask_step : 0;
  return maskCompressGet(row, static_cast<uint32_t>(dx));
}

bool pImageFile::maskCompressGet(uint32_t row, uint32_t dx) const {
  // Words 0 and 1 are not used; word 2 + row is where that row's runs start.
  const uint64_t word = 4 * (2 + static_cast<uint64_t>(row));
  if (word + 4 > mask.size()) return false;
  uint64_t p = get_le32(mask.data() + word);
  uint64_t sum = 0;
  for (; p < mask.size(); ++p) {
    const uint8_t run = mask[p];
    const uint32_t length = run & 0x7F;
    sum += length;
    if (length == 0 || sum >= dx) return (run & 0x80) != 0;
  }
  return false;  // the runs end with the mask: outside, transparent
}

int pImageFile::editKeyPoint(const char* path, int dx, int dy) {
  return patch_file(path, [&](uint8_t* d) {
    put_le16(d + 14, static_cast<uint16_t>(get_le16(d + 14) + dx));
    put_le16(d + 16, static_cast<uint16_t>(get_le16(d + 16) + dy));
  });
}

int pImageFile::editSpeed(const char* path, int speed) {
  return patch_file(path, [&](uint8_t* d) { put_le32(d + 10, static_cast<uint32_t>(speed)); });
}

uint64_t snappy_unpaker::bytes() const {
  size_t length = 0;
  if (!snappy::GetUncompressedLength(reinterpret_cast<const char*>(source), source_length,
                                     &length))
    return 0;
  return length;
}

bool snappy_unpaker::unpack(void* destination, uint32_t pitch) {
  const char* src = reinterpret_cast<const char*>(source);
  if (pitch == 0 || pitch == stride)
    return snappy::RawUncompress(src, source_length, static_cast<char*>(destination));
  // Another layout: decompress into a block of the frame's own rows first.
  const uint64_t room = static_cast<uint64_t>(stride) * rows / 4;
  if (bytes() > room) return false;
  std::vector<char> scratch(room, 0);
  if (!snappy::RawUncompress(src, source_length, scratch.data())) return false;
  const uint32_t copy = std::min(pitch, stride);
  if (copy == 0) return true;  // a frame of width 0 has nothing to place
  auto* dst = static_cast<uint8_t*>(destination);
  for (uint64_t i = 0; i < rows / 4; ++i)
    std::memcpy(dst + static_cast<uint64_t>(pitch) * i, scratch.data() + stride * i, copy);
  return true;
}

uint64_t raw_unpaker::row_bytes() const {
  switch (image.format) {
    case render::pf_dxt1:
    case render::pf_dxt5:
      return render::imageByteSize(image.width, 4, 1, image.format);
    case render::pf_pvrtc2:
    case render::pf_pvrtc4:
      return render::imageByteSize(image.width, image.height, 1, image.format);
    default:
      return image.pitch ? image.pitch
                         : static_cast<uint64_t>(image.width) *
                               render::bitsPerPixel(image.format) / 8;
  }
}

uint64_t raw_unpaker::row_count() const {
  switch (image.format) {
    case render::pf_dxt1:
    case render::pf_dxt5:
      return (static_cast<uint64_t>(image.height) + 3) / 4;
    case render::pf_pvrtc2:
    case render::pf_pvrtc4:
      return 1;
    default:
      return image.height;
  }
}

uint64_t raw_unpaker::bytes() const {
  if (!image.data) return 0;
  const uint64_t have = image.data->size() > 0 ? static_cast<uint64_t>(image.data->size()) : 0;
  return std::min(row_bytes() * row_count(), have);
}

bool raw_unpaker::unpack(void* destination, uint32_t pitch) {
  if (!image.data) return false;
  const auto* src = reinterpret_cast<const uint8_t*>(image.data->getData());
  const uint64_t have = image.data->size() > 0 ? static_cast<uint64_t>(image.data->size()) : 0;
  const uint64_t step = row_bytes(), count = row_count();
  auto* dst = static_cast<uint8_t*>(destination);
  if (pitch == 0 || pitch == step) {
    if (bytes() > 0) std::memcpy(dst, src, bytes());
    return step * count <= have;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = step * i;
    if (at >= have) return false;
    std::memcpy(dst + static_cast<uint64_t>(pitch) * i, src + at,
                std::min<uint64_t>({pitch, step, have - at}));
  }
  return true;
}

}  // namespace zelko
