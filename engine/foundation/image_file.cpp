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

#include "foundation/log.h"
#include "render/codec/codec.h"

namespace zelko {
namespace {

constexpr uint32_t kxi_magic = 'I' | 'X' << 8 | 'K' << 16;  // "IXK\0"
constexpr uint64_t header_bytes = 54;
constexpr uint64_t entry_bytes = 20;
constexpr uint64_t snappy_skip = 128;  // bytes before a snappy frame's data
constexpr uint8_t encoding_snappy_dxt5 = 7;
constexpr uint8_t encoding_images = 2;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

int32_t round4(uint16_t v) { return (static_cast<int32_t>(v) + 3) & ~3; }

const char* name_of(const pBuffer& buffer) {
  const char* name = const_cast<pBuffer&>(buffer).getName();
  return name ? name : "";
}

// Reads a whole host file; false when it cannot be opened or read.
bool read_file(const char* path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Reads a pack file, lets patch change its header and writes it back. The
// new bytes go to a temporary file beside it that replaces the pack only
// once written whole, so a failed write leaves the old pack as it was.
template <class F>
int patch_file(const char* path, F patch) {
  std::vector<uint8_t> bytes;
  if (!path || !read_file(path, bytes)) {
    std::printf("file %s not exist\n", path ? path : "(null)");
    std::fflush(stdout);
    return -1;
  }
  // Only the header of a real pack is patched: other files are left alone.
  if (bytes.size() < header_bytes || get32(bytes.data()) != kxi_magic) {
    std::printf("file %s is not a frame pack\n", path);
    std::fflush(stdout);
    return -1;
  }
  patch(bytes.data());

  struct stat st {};
  const mode_t mode = ::stat(path, &st) == 0 ? (st.st_mode & 07777) : 0644;
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    log_message("FTEX", "patching %s: cannot create a temporary file beside it (%s)", path,
                std::strerror(errno));
    return -2;
  }
  ::fchmod(fd, mode);
  FILE* f = ::fdopen(fd, "wb");
  bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f) {
    written = std::fflush(f) == 0 && written;
    written = std::fclose(f) == 0 && written;
  } else {
    ::close(fd);
  }
  if (!written || ::rename(temp.c_str(), path) != 0) {
    log_message("FTEX", "patching %s: the file could not be written (%s)", path,
                std::strerror(errno));
    ::unlink(temp.c_str());
    return -2;
  }
  return 0;
}

}  // namespace

void pImageFile::addFrame(int, uint32_t length, frame_data_unpaker* unpacker) {
  // The unpacker may need more than length (an encoded frame's stored size is
  // smaller than its pixels): size the array for whichever is larger.
  const uint64_t size = std::max<uint64_t>(length, unpacker->bytes());
  std::vector<uint8_t> frame(size, 0);
  unpacker->unpack(frame.data(), 0);
  frames.push_back(std::move(frame));
}

bool pImageFile::load(const pPtr<pBuffer>& buffer) {
  if (!buffer) return false;
  pBuffer& buf = *buffer;
  buf.seek(0, 0);
  uint8_t head[4] = {};
  if (buf.read(head, 4) == 4 && get32(head) == kxi_magic) {
    uint8_t file_version = 0;
    buf.read(&file_version, 1);
    buf.seek(0, 0);
    if (file_version != 17 && file_version != 18) return false;
    return load_kxi(buf, file_version);
  }
  return load_image(buf);
}

bool pImageFile::load_image(const pBuffer& buffer) {
  pBuffer& buf = const_cast<pBuffer&>(buffer);
  const auto* data = reinterpret_cast<const uint8_t*>(buf.getData());
  const int size = buf.size();
  render::codec* codec = data ? render::codec::findByContent(data, std::min(size, 32)) : nullptr;
  if (!codec) {
    std::printf("no codec finded!\n");
    std::fflush(stdout);
    return false;
  }
  render::image_data image = codec->decode(data, size, false);
  if (image.width == 0 || !image.data) return false;
  if (image.format != render::pf_rgba8 && image.format != render::pf_rgba4444 &&
      image.format != render::pf_dxt5) {
    std::printf("format not support\n");
    std::fflush(stdout);
    return false;
  }
  if (image.width > UINT16_MAX || image.height > UINT16_MAX) {
    log_message("FTEX", "load %s: a %ux%u image is larger than a frame can be", name_of(buffer),
                image.width, image.height);
    return false;
  }
  version = 17;
  keyx = keyy = 0;
  format = image.format;
  speed = 4;
  width = static_cast<uint16_t>(image.width);
  height = static_cast<uint16_t>(image.height);
  frame_count = 1;
  rects.assign(1, frame_rect{0, 0, static_cast<int32_t>(image.width),
                             static_cast<int32_t>(image.height)});
  raw_unpaker unpacker(std::move(image));
  addFrame(0, static_cast<uint32_t>(unpacker.bytes()), &unpacker);
  return true;
}

bool pImageFile::load_kxi(const pBuffer& buffer, int file_version) {
  pBuffer& buf = const_cast<pBuffer&>(buffer);
  const char* fn = file_version == 18 ? "load_kxi_v18" : "load_kxi_v17";
  const auto* d = reinterpret_cast<const uint8_t*>(buf.getData());
  const uint64_t n = buf.size() > 0 ? static_cast<uint64_t>(buf.size()) : 0;
  if (n < header_bytes) {
    log_message("FTEX", "%s fail, %s: a header needs %llu bytes, the file has %llu", fn,
                name_of(buffer), static_cast<unsigned long long>(header_bytes),
                static_cast<unsigned long long>(n));
    return false;
  }

  version = static_cast<uint8_t>(file_version);
  const uint32_t count = d[5];
  const uint32_t encoding = file_version == 18 ? get32(d + 6) : encoding_snappy_dxt5;
  format = static_cast<int32_t>(encoding);
  speed = get32(d + 10);
  keyx = get16(d + 14);
  keyy = get16(d + 16);
  width = get16(d + 18);
  height = get16(d + 20);
  mask_step = get32(d + 22);
  mask_width = get32(d + 26);
  mask_height = get32(d + 30);
  const int32_t mask_offset = static_cast<int32_t>(get32(d + 34));
  const int32_t mask_size = static_cast<int32_t>(get32(d + 38));
  scale = 1.0f;
  if (file_version == 18) {
    const int8_t percent = static_cast<int8_t>(d[50]);
    if (percent >= 1) scale = static_cast<float>(percent / 100.0);
  }
  frame_count = count;

  if (header_bytes + entry_bytes * count > n) {
    log_message("FTEX", "%s fail, %s: a table of %u frames runs past the end of the %llu bytes",
                fn, name_of(buffer), count, static_cast<unsigned long long>(n));
    return false;
  }
  struct entry {
    uint32_t size, offset;
  };
  std::vector<entry> entries(count);
  try {
    rects.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = d + header_bytes + entry_bytes * i;
      rects[i] = frame_rect{static_cast<int16_t>(get16(e)), static_cast<int16_t>(get16(e + 2)),
                            round4(get16(e + 4)), round4(get16(e + 6))};
      entries[i] = entry{get32(e + 8), get32(e + 12)};
    }

    if (mask_size < 0 || (mask_size > 0 && (mask_offset < 0 || static_cast<uint64_t>(mask_offset) +
                                                                       static_cast<uint64_t>(mask_size) >
                                                                   n))) {
      log_message("FTEX", "%s fail, %s: a mask of %d bytes at %d lies outside the %llu bytes", fn,
                  name_of(buffer), mask_size, mask_offset, static_cast<unsigned long long>(n));
      return false;
    }
    mask.assign(d + (mask_size > 0 ? mask_offset : 0), d + (mask_size > 0 ? mask_offset : 0) + mask_size);

    if (encoding == encoding_snappy_dxt5) {
      for (uint32_t i = 0; i < count; ++i) {
        const uint64_t start = static_cast<uint64_t>(entries[i].offset) + snappy_skip;
        if (start + entries[i].size > n) {
          log_message("FTEX", "%s fail, %s: frame %u (%u bytes at %u) lies outside the %llu bytes",
                      fn, name_of(buffer), i, entries[i].size, entries[i].offset,
                      static_cast<unsigned long long>(n));
          return false;
        }
        if (static_cast<uint64_t>(rects[i].w) * static_cast<uint64_t>(rects[i].h) >
            render::max_image_pixels) {
          log_message("FTEX", "%s fail, %s: frame %u of %dx%d is over the limit of %llu pixels",
                      fn, name_of(buffer), i, rects[i].w, rects[i].h,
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
                      "%s fail, %s: frame %u is not snappy data of at most %llu bytes (%ux%u DXT5)",
                      fn, name_of(buffer), i, static_cast<unsigned long long>(room), rects[i].w,
                      rects[i].h);
          return false;
        }
        snappy_unpaker unpacker(d + start, entries[i].size, stride, rows);
        addFrame(static_cast<int>(i), static_cast<uint32_t>(length), &unpacker);
      }
      return true;
    }

    if (encoding == encoding_images && file_version == 18) {
      for (uint32_t i = 0; i < count; ++i) {
        if (static_cast<uint64_t>(entries[i].offset) + entries[i].size > n ||
            entries[i].size > INT32_MAX) {
          log_message("FTEX", "%s fail, %s: frame %u (%u bytes at %u) lies outside the %llu bytes",
                      fn, name_of(buffer), i, entries[i].size, entries[i].offset,
                      static_cast<unsigned long long>(n));
          return false;
        }
      }
      if (count == 0) return true;
      render::codec* codec = render::codec::findByContent(
          d + entries[0].offset, static_cast<int>(std::min<uint32_t>(entries[0].size, 32)));
      if (!codec) {
        log_message("FTEX", "load_kxi_v18 fail, can't get codec");
        return false;
      }
      for (uint32_t i = 0; i < count; ++i) {
        render::image_data image =
            codec->decode(d + entries[i].offset, static_cast<int>(entries[i].size), true);
        format = image.format;
        if (image.width == 0 || !image.data) {
          log_message("FTEX", "decode fail!");
          return false;
        }
        raw_unpaker unpacker(std::move(image));
        addFrame(static_cast<int>(i), entries[i].size, &unpacker);
      }
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    log_message("FTEX", "%s fail, %s (%s)", fn, name_of(buffer), e.what());
    return false;
  }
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
  uint64_t p = get32(mask.data() + word);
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
    put16(d + 14, static_cast<uint16_t>(get16(d + 14) + dx));
    put16(d + 16, static_cast<uint16_t>(get16(d + 16) + dy));
  });
}

int pImageFile::editSpeed(const char* path, int speed) {
  return patch_file(path, [&](uint8_t* d) { put32(d + 10, static_cast<uint32_t>(speed)); });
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
