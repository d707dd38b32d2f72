// The sprite benchmarks' bunny, 32x32 RGBA: the peer's gradient (red
// across, green down, blue half).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelko::bench {

inline std::vector<uint8_t> bunny_pixels() {
  std::vector<uint8_t> px(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &px[static_cast<size_t>(y * 32 + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / 32);
      p[1] = static_cast<uint8_t>(y * 255 / 32);
      p[2] = 128;
      p[3] = 255;
    }
  }
  return px;
}

}  // namespace zelko::bench
