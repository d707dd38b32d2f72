// Builders of small image fixtures for tests, benchmarks and fuzz seeds:
// frame packs (".kxi", versions 17 and 18), run-length masks, DXT blocks and
// DDS files. Header-only so that tools outside the test programs can use it.
#pragma once

#include <snappy.h>
#include <squish.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelko::test {

inline void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, static_cast<uint16_t>(v));
  put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

struct kxi_frame {
  int16_t x = 0, y = 0;
  uint16_t w = 4, h = 4;
  std::string data;  // stored bytes: snappy data (encoding 7) or an encoded image (2)
};

struct kxi_pack {
  uint8_t version = 18;
  uint32_t encoding = 7;
  uint32_t speed = 8;
  uint16_t keyx = 0, keyy = 0, width = 4, height = 4;
  uint32_t mask_step = 1, mask_width = 0, mask_height = 0;
  std::string mask;  // run-length mask bytes, "" for none
  int8_t scale = 0;  // percent
  std::vector<kxi_frame> frames;
};

// Header, frame table, then each frame (snappy frames behind 128 unused
// bytes), then the mask. The layout readers expect.
inline std::string build_kxi(const kxi_pack& p) {
  std::string out(54 + 20 * p.frames.size(), '\0');
  out[0] = 'I', out[1] = 'X', out[2] = 'K', out[3] = 0;
  out[4] = static_cast<char>(p.version);
  out[5] = static_cast<char>(p.frames.size());
  put32(out, 6, p.encoding);
  put32(out, 10, p.speed);
  put16(out, 14, p.keyx);
  put16(out, 16, p.keyy);
  put16(out, 18, p.width);
  put16(out, 20, p.height);
  put32(out, 22, p.mask_step);
  put32(out, 26, p.mask_width);
  put32(out, 30, p.mask_height);
  out[50] = static_cast<char>(p.scale);
  for (size_t i = 0; i < p.frames.size(); ++i) {
    const kxi_frame& f = p.frames[i];
    const size_t e = 54 + 20 * i;
    put16(out, e, static_cast<uint16_t>(f.x));
    put16(out, e + 2, static_cast<uint16_t>(f.y));
    put16(out, e + 4, f.w);
    put16(out, e + 6, f.h);
    put32(out, e + 8, static_cast<uint32_t>(f.data.size()));
    put32(out, e + 12, static_cast<uint32_t>(out.size()));
    if (p.encoding == 7 || p.version == 17) out.append(128, '\x5a');
    out += f.data;
  }
  put32(out, 34, p.mask.empty() ? 0 : static_cast<uint32_t>(out.size()));
  put32(out, 38, static_cast<uint32_t>(p.mask.size()));
  out += p.mask;
  return out;
}

// A version-18 pack of square frames stored as encoded images (encoding 2),
// all size x size, shown speed steps each.
inline std::string encoded_kxi(const std::vector<std::string>& images, uint16_t size, uint32_t speed) {
  kxi_pack p;
  p.version = 18;
  p.encoding = 2;
  p.speed = speed;
  p.width = p.height = size;
  for (const std::string& image : images) {
    kxi_frame f;
    f.w = f.h = size;
    f.data = image;
    p.frames.push_back(f);
  }
  return build_kxi(p);
}

// A run-length mask: rows[r] lists the runs of row r as (length, opaque).
// Word 0 and 1 are unused, word 2 + r is the offset of row r's run list; each
// list ends in a byte of run length 0.
inline std::string build_mask(const std::vector<std::vector<std::pair<int, bool>>>& rows) {
  std::string out(4 * (2 + rows.size()), '\0');
  for (size_t r = 0; r < rows.size(); ++r) {
    put32(out, 4 * (2 + r), static_cast<uint32_t>(out.size()));
    for (auto [length, opaque] : rows[r])
      out += static_cast<char>((length & 0x7F) | (opaque ? 0x80 : 0));
    out += '\0';
  }
  return out;
}

// RGBA8 pixels of w x h whose every pixel differs in R, G, B and A.
inline std::vector<uint8_t> pattern_rgba(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(0x10 + 0x20 * x);
      p[1] = static_cast<uint8_t>(0x08 + 0x30 * y);
      p[2] = static_cast<uint8_t>(0xC0 - 0x10 * (x + y));
      p[3] = static_cast<uint8_t>(0xFF - 0x11 * x);
    }
  return px;
}

// DXT blocks of the RGBA8 pixels (squish::kDxt1 or kDxt5).
inline std::string dxt_blocks(const std::vector<uint8_t>& rgba, int w, int h, int flags) {
  std::string blocks(static_cast<size_t>(squish::GetStorageRequirements(w, h, flags)), '\0');
  // Range fit: fast, and exact for flat blocks.
  squish::CompressImage(rgba.data(), w, h, blocks.data(), flags | squish::kColourRangeFit);
  return blocks;
}

// Snappy-compressed DXT5 blocks of a w x h frame, as a pack stores them.
inline std::string snappy_dxt5(int w, int h) {
  std::string compressed;
  snappy::Compress(dxt_blocks(pattern_rgba(w, h), w, h, squish::kDxt5).data(),
                   static_cast<size_t>(squish::GetStorageRequirements(w, h, squish::kDxt5)),
                   &compressed);
  return compressed;
}

struct dds_file {
  uint32_t width = 4, height = 4, depth = 0;
  const char* fourcc = "DXT5";
  uint32_t mip_count = 0;  // written as is; caps gets the mip map bit when mips is set
  bool mips = false, cube = false, volume = false;
  uint32_t pitch = 0;
  std::string data;  // surface bytes after the 128-byte header
};

inline std::string build_dds(const dds_file& f) {
  std::string out(128, '\0');
  out.replace(0, 4, "DDS ");
  put32(out, 4, 124);
  put32(out, 8, 0x1007 | (f.mips ? 0x20000 : 0) | (f.volume ? 0x800000 : 0));
  put32(out, 12, f.height);
  put32(out, 16, f.width);
  put32(out, 20, f.pitch);
  put32(out, 24, f.depth);
  put32(out, 28, f.mip_count);
  put32(out, 76, 32);
  put32(out, 80, 4);
  out.replace(84, 4, f.fourcc, 4);
  put32(out, 108, 0x1000 | (f.mips ? 0x400000 : 0) | (f.cube || f.volume ? 0x8 : 0));
  put32(out, 112, (f.cube ? 0xFE00 : 0) | (f.volume ? 0x200000 : 0));
  return out + f.data;
}

}  // namespace zelko::test
