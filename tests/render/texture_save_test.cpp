/*
 * Saves texture data to files through the registered codecs and reads the results back. RGBA
 * pixels written as PNG must decode to the same pixels, in the same channel order. A DXT5 block is
 * decompressed when written as PNG, but stored unchanged inside a DDS container. Paths with no
 * extension, with an unknown extension, or null are refused. SetUp registers the codecs before any
 * save, and TearDown removes them in reverse order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/buffer.h"
#include "foundation/codec/codec.h"
#include "foundation/codec/ddscodec.h"
#include "foundation/codec/freeimage_codec.h"
#include "gl_fixture.h"
#include "support/temp_dir.h"

namespace zelko::render::test {
namespace {

class TextureSaveTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    freeimage_codec::registerCodecs();
    dds_codec::registerCodec();
  }
  void TearDown() override {
    dds_codec::unregisterCodec();
    freeimage_codec::unregisterCodecs();
    GlTest::TearDown();
  }
  std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  zelko::test::temp_dir dir_;
};

TEST_F(TextureSaveTest, Rgba8ToPngDecodesToTheSamePixels) {
  // Asymmetric colours catch a channel swap.
  const uint32_t px[6] = {rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255),
                          rgba(10, 20, 30, 40), rgba(200, 100, 50), rgba(1, 2, 3)};
  pPtr<pTextureData> d = data_of(3, 2, pf_rgba8, px, sizeof px);
  // The extension is upper case, yet the PNG codec is still chosen.
  std::string path = dir_.file("shot.PNG");
  ASSERT_TRUE(d->save(path.c_str()));
  std::string bytes = read(path);
  ASSERT_GT(bytes.size(), 8u);
  // Bytes 1 to 3 of the PNG signature spell "PNG".
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  image_data back = codec::find("png")->decode(bytes.data(), static_cast<int>(bytes.size()), false);
  ASSERT_EQ(back.width, 3u);
  ASSERT_EQ(back.height, 2u);
  ASSERT_EQ(back.format, pf_rgba8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint32_t got;
      // Rows are addressed through the pitch, because the pitch may be larger than width × 4.
      std::memcpy(&got, back.data->getData() + y * back.pitch + x * 4, 4);
      EXPECT_EQ(got, px[y * 3 + x]) << x << "," << y;
    }
}

TEST_F(TextureSaveTest, DxtSavesAsDdsOrDecompressed) {
  const uint8_t dxt5[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  pPtr<pTextureData> d = data_of(4, 4, pf_dxt5, dxt5, sizeof dxt5);
  std::string png = dir_.file("block.png");
  ASSERT_TRUE(d->save(png.c_str()));
  std::string bytes = read(png);
  image_data back = codec::find("png")->decode(bytes.data(), static_cast<int>(bytes.size()), false);
  ASSERT_EQ(back.width, 4u);
  uint32_t first;
  std::memcpy(&first, back.data->getData(), 4);
  // The decompressed first pixel must be opaque red.
  EXPECT_EQ(first, rgba(255, 0, 0));

  std::string dds = dir_.file("block.dds");
  ASSERT_TRUE(d->save(dds.c_str()));
  std::string raw = read(dds);
  ASSERT_GE(raw.size(), 128u + 16u);
  EXPECT_EQ(raw.substr(0, 4), "DDS ");
  // The file ends with the 16 block bytes unchanged, after a header of at least 128 bytes.
  EXPECT_EQ(raw.substr(raw.size() - 16), std::string(reinterpret_cast<const char*>(dxt5), 16));
}

TEST_F(TextureSaveTest, RefusesPathsWithoutExtensionOrCodec) {
  pPtr<pTextureData> d(host()->new_texture_data(2, 2, pf_rgba8));
  EXPECT_FALSE(d->save(dir_.file("noextension").c_str()));
  EXPECT_FALSE(d->save(dir_.file("picture.nosuchcodec").c_str()));
  // A null path is refused with false.
  EXPECT_FALSE(d->save(nullptr));
}

}  // namespace
}  // namespace zelko::render::test
