// A minimal PNG writer (8-bit RGB or RGBA, no filtering) built on zlib, so
// that decoder tests read pixels whose byte order they know independently of
// the library under test.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelko::test {

inline std::string png_chunk(const char* type, const std::string& body) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(body.size());
  out += static_cast<char>(n >> 24), out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8), out += static_cast<char>(n);
  std::string typed = std::string(type, 4) + body;
  out += typed;
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
  out += static_cast<char>(crc >> 24), out += static_cast<char>(crc >> 16);
  out += static_cast<char>(crc >> 8), out += static_cast<char>(crc);
  return out;
}

// pixels: rows top first, channels bytes per pixel (3 RGB or 4 RGBA).
inline std::string write_png(const std::vector<uint8_t>& pixels, int w, int h, int channels) {
  std::string ihdr(13, '\0');
  ihdr[0] = static_cast<char>(w >> 24), ihdr[1] = static_cast<char>(w >> 16);
  ihdr[2] = static_cast<char>(w >> 8), ihdr[3] = static_cast<char>(w);
  ihdr[4] = static_cast<char>(h >> 24), ihdr[5] = static_cast<char>(h >> 16);
  ihdr[6] = static_cast<char>(h >> 8), ihdr[7] = static_cast<char>(h);
  ihdr[8] = 8;
  ihdr[9] = channels == 4 ? 6 : 2;
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(&pixels[static_cast<size_t>(y) * w * channels]),
               static_cast<size_t>(w) * channels);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) +
         png_chunk("IEND", "");
}

}  // namespace zelko::test
