#include <gtest/gtest.h>

#include "foundation/codec/image_data.h"

namespace zelko::render {
namespace {

struct size_case {
  uint64_t w, h, d;
  int format;
  uint64_t bytes;
};

TEST(PixelFormat, ImageByteSize) {
  const size_case cases[] = {
      {4, 4, 1, pf_dxt5, 16},     {5, 5, 1, pf_dxt1, 32},       {8, 8, 1, pf_pvrtc2, 32},
      {4, 4, 1, pf_pvrtc4, 32},   {3, 2, 1, pf_rgb, 24},        {3, 2, 1, pf_rgba8, 24},
      {3, 2, 1, pf_rgba4444, 12}, {3, 2, 1, pf_rgb565, 12},     {3, 2, 1, pf_a8, 6},
      {4, 4, 4, pf_dxt1, 32},     {1, 1, 1, 0, 0},              {1, 1, 1, 10, 0},
      // 64-bit: a 65535 x 65535 x 65535 volume does not wrap.
      {65535, 65535, 65535, pf_rgba8, 65535ull * 65535 * 65535 * 4},
      // Past 64 bits the size saturates instead of wrapping to 0.
      {0xFFFFFFFF, 0xFFFFFFFF, 1, pf_dxt5, UINT64_MAX},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX, pf_rgba8, UINT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imageByteSize(c.w, c.h, c.d, c.format), c.bytes)
        << c.w << "x" << c.h << "x" << c.d << " format " << c.format;
  }
}

TEST(PixelFormat, BitsAndCompression) {
  const int bits[] = {0, 32, 32, 16, 16, 8, 4, 8, 2, 4, 0};
  for (int f = 0; f <= 10; ++f) {
    EXPECT_EQ(bitsPerPixel(f), bits[f]) << f;
    EXPECT_EQ(isCompressedFormat(f), f >= 6 && f <= 9) << f;
  }
}

TEST(PixelFormat, MipChainByteSize) {
  // 4x4 DXT5 cube with two extra levels: every level is one 16-byte block.
  EXPECT_EQ(mipChainByteSize(2, 6, 4, 4, 1, pf_dxt5), 6u * 48);
  // 8x8 RGBA8: 256 + 64 + 16 + 4 bytes; the chain stops at 1x1.
  EXPECT_EQ(mipChainByteSize(3, 1, 8, 8, 1, pf_rgba8), 340u);
  // Extra levels past 1x1 stay at 1x1.
  EXPECT_EQ(mipChainByteSize(5, 1, 2, 1, 1, pf_a8), 2u + 1 + 1 + 1 + 1 + 1);
  // A volume halves its depth as well.
  EXPECT_EQ(mipChainByteSize(1, 1, 4, 4, 4, pf_dxt1), 4u * 8 + 2 * 8);
  EXPECT_EQ(mipChainByteSize(3, 6, 0xFFFFFFFF, 0xFFFFFFFF, 1, pf_dxt5), UINT64_MAX);
}

}  // namespace
}  // namespace zelko::render
