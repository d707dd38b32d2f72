// Map blocks: the chunk parser on generated files (a real 256 x 256 JPEG
// encoded through the image codec, with and without an alpha chunk), its
// bounds on damaged files, the block key and file name, and a block loaded
// through the loader onto headless GL and read back, missing files drawn
// transparent.
#include "world/map/map_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../foundation/io/io_fixture.h"
#include "../../render/gl_fixture.h"
#include "foundation/codec/codec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/loader.h"
#include "map_fixture.h"
#include "support/hand_back.h"
#include "support/log_capture.h"
#include "world/cache.h"

namespace zelko::world {
namespace {

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

std::string chunk(uint32_t tag, const std::string& payload) { return le32(tag) + le32(static_cast<uint32_t>(payload.size())) + payload; }

// A w x h JPEG of a flat colour (JPEG keeps flat colours nearly exact).
std::string jpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  render::image_data img;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  img.pitch = static_cast<uint32_t>(w * 4);
  img.format = render::pf_rgba8;
  img.bpp = 32;
  img.data = new pBuffer(w * h * 4);
  auto* p = reinterpret_cast<uint8_t*>(img.data->getData());
  for (int i = 0; i < w * h; ++i) p[4 * i] = r, p[4 * i + 1] = g, p[4 * i + 2] = b, p[4 * i + 3] = 255;
  render::codec* c = render::codec::find("jpg");
  EXPECT_NE(c, nullptr);
  pPtr<pBuffer> out = c->encode(img);
  EXPECT_TRUE(out);
  return out ? std::string(out->getData(), static_cast<size_t>(out->size())) : std::string();
}

// jpeg bytes whose frame header declares w x h instead (the scan data
// stays as it was: a decoder fills what is missing).
std::string declaring(std::string j, int w, int h) {
  for (size_t i = 2; i + 9 < j.size(); ++i) {
    if (static_cast<uint8_t>(j[i]) == 0xFF && (static_cast<uint8_t>(j[i + 1]) & 0xF0) == 0xC0 &&
        static_cast<uint8_t>(j[i + 1]) != 0xC4) {
      j[i + 5] = static_cast<char>(h >> 8), j[i + 6] = static_cast<char>(h);
      j[i + 7] = static_cast<char>(w >> 8), j[i + 8] = static_cast<char>(w);
      return j;
    }
  }
  ADD_FAILURE() << "no frame header";
  return j;
}

// The alpha mask with the given pixels of row 0 set (transparent).
std::string alpha_mask(std::initializer_list<int> row0_pixels) {
  std::string m(block_alpha_bytes, '\0');
  for (int x : row0_pixels) m[static_cast<size_t>(x / 8)] = static_cast<char>(m[static_cast<size_t>(x / 8)] | 1 << (x & 7));
  return m;
}

class MapBlockParseTest : public ::testing::Test {
 protected:
  void SetUp() override { render::freeimage_codec::registerCodecs(); }
  void TearDown() override { render::freeimage_codec::unregisterCodecs(); }

  bool parse(const std::string& file, std::vector<uint8_t>* out) {
    out->assign(block_bytes, 0xAB);
    return parse_map_block(reinterpret_cast<const uint8_t*>(file.data()), file.size(), render::codec::find("jpg"),
                           out->data());
  }
  static uint8_t alpha(const std::vector<uint8_t>& px, int x, int y) { return px[(static_cast<size_t>(y) * 256 + x) * 4 + 3]; }
};

TEST_F(MapBlockParseTest, AnImageAndItsAlphaChunk) {
  std::string img = jpeg(256, 256, 200, 40, 40);
  std::vector<uint8_t> px;
  // Only the image and the end chunk: opaque.
  ASSERT_TRUE(parse(chunk(block_tag_image, img) + chunk(block_tag_end, ""), &px));
  EXPECT_EQ(alpha(px, 0, 0), 255);
  EXPECT_NEAR(px[0], 200, 3);
  EXPECT_NEAR(px[1], 40, 3);
  // Bits 0 and 7 of byte 0 clear pixels (0,0) and (7,0); (1,0) stays. An
  // unknown chunk between the two is skipped by its size.
  std::string file = chunk(block_tag_image, img) + chunk(0x12345678, "skip me") +
                     chunk(block_tag_alpha, alpha_mask({0, 7})) + chunk(block_tag_end, "");
  ASSERT_TRUE(parse(file, &px));
  EXPECT_EQ(alpha(px, 0, 0), 0);
  EXPECT_EQ(alpha(px, 7, 0), 0);
  EXPECT_EQ(alpha(px, 1, 0), 255);
  EXPECT_EQ(alpha(px, 0, 1), 255);
  // Without an end chunk the end of the bytes ends the block.
  ASSERT_TRUE(parse(chunk(block_tag_image, img), &px));
}

TEST_F(MapBlockParseTest, DamagedFilesNeverWriteOutOfBounds) {
  std::string img = jpeg(256, 256, 10, 20, 30);
  std::string small = jpeg(128, 64, 10, 20, 30);
  std::vector<uint8_t> px;
  struct bad_case {
    const char* what;
    std::string file;
    bool copies;
  } cases[] = {
      {"empty", "", false},
      {"cut header", chunk(block_tag_image, img) + std::string("GEP", 3), false},
      {"chunk larger than the file", le32(block_tag_image) + le32(1u << 30) + img, false},
      {"image of the wrong size", chunk(block_tag_image, small) + chunk(block_tag_end, ""), false},
      {"alpha before the image", chunk(block_tag_alpha, alpha_mask({0})) + chunk(block_tag_image, img), true},
      {"short alpha", chunk(block_tag_image, img) + chunk(block_tag_alpha, "\x01\x01"), true},
      {"not a jpeg", chunk(block_tag_image, "not an image"), false},
      {"only an end chunk", chunk(block_tag_end, ""), false},
  };
  for (auto& k : cases) {
    EXPECT_EQ(parse(k.file, &px), k.copies) << k.what;
    if (k.copies) {
      EXPECT_EQ(alpha(px, 0, 0), 255) << k.what;
    } else {
      EXPECT_EQ(px[0], 0xAB) << k.what;
    }
  }
}

// An image chunk that declares any size but the block's is skipped from its
// header: 631 bytes declaring 8192 x 8192 took four seconds and 256 MiB to
// decode before the size was looked at, and a file can hold many of them.
TEST_F(MapBlockParseTest, AnImageOfAnotherDeclaredSizeIsSkippedBeforeDecoding) {
  const std::string tiny = jpeg(8, 8, 10, 20, 30);
  const std::string img = jpeg(256, 256, 200, 40, 40);
  std::vector<uint8_t> px;
  struct size_case {
    const char* what;
    std::string file;
    bool copies;
  } cases[] = {
      {"8192 x 8192 twice", chunk(block_tag_image, declaring(tiny, 8192, 8192)) +
                                chunk(block_tag_image, declaring(tiny, 8192, 8192)), false},
      {"8192 x 8192, then the block's image", chunk(block_tag_image, declaring(tiny, 8192, 8192)) +
                                                  chunk(block_tag_image, img), true},
      {"the block's image, then 8192 x 8192", chunk(block_tag_image, img) +
                                                  chunk(block_tag_image, declaring(tiny, 8192, 8192)), false},
      {"256 x 8192", chunk(block_tag_image, declaring(tiny, 256, 8192)), false},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    zelko::test::log_capture log;
    EXPECT_EQ(parse(k.file, &px), k.copies);
    if (k.copies) {
      EXPECT_NEAR(px[0], 200, 3);
    }
    // The decoder never ran on the short scan data of a skipped image.
    EXPECT_FALSE(log.contains("premature end of data segment"));
  }
}

TEST(MapBlockKeyTest, KeyAndFileName) {
  pPtr<pMapBlock> b(new pMapBlock(3, 5, 2));
  EXPECT_EQ(b->key(), 197125u);
  EXPECT_EQ(b->fileName(), "map:0003/0002_0005.kxb");
  EXPECT_FALSE(b->isLoaded());
  EXPECT_FALSE(b->isLoading());
  EXPECT_EQ(b->getCacheSize(), 0);
}

class MapBlockLoadTest : public render::test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    render::freeimage_codec::registerCodecs();
    engine_context().setRenderServer(host());
    files = std::make_unique<zelko::test::io_world>();
    files->server().mount("map", files->bundle.path().c_str());
    engine_context().setIOServer(&files->server());
    al_init(2);
  }
  void TearDown() override {
    al_exit();
    pMapBlock::clearRegistry();
    engine_context().setIOServer(nullptr);
    engine_context().setRenderServer(nullptr);
    files.reset();
    render::freeimage_codec::unregisterCodecs();
    GlTest::TearDown();
  }
  std::vector<uint8_t> bytes_of(render::pRenderTexture* t) {
    pPtr<render::pTextureData> d = t->read_back();
    render::lock_record rec;
    if (!d || !d->lock(&rec)) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(rec.bits), static_cast<uint8_t*>(rec.bits) + 256 * 256 * 4);
    d->unlock();
    return out;
  }
  std::unique_ptr<zelko::test::io_world> files;
};

TEST_F(MapBlockLoadTest, ABlockLoadsIntoATextureAndChargesTheCache) {
  files->bundle.write("0003/0002_0005.kxb", chunk(block_tag_image, jpeg(256, 256, 30, 200, 60)) +
                                                 chunk(block_tag_alpha, alpha_mask({1})) + chunk(block_tag_end, ""));
  pCache cache;
  cache.setBudget(1 << 24);
  pPtr<pMapBlock> b(new pMapBlock(3, 5, 2));
  b->attachCache(&cache);
  b->load();
  EXPECT_TRUE(b->isLoading());
  EXPECT_EQ(b->getCacheSize(), 262144);
  ASSERT_TRUE(zelko::test::hand_back_until([&] { return !b->isLoading(); }));
  ASSERT_TRUE(b->isLoaded());
  std::vector<uint8_t> px = bytes_of(b->renderTexture());
  ASSERT_EQ(px.size(), 262144u);
  EXPECT_NEAR(px[0], 30, 3);
  EXPECT_NEAR(px[1], 200, 3);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(px[4 + 3], 0);
  b->unload();
  EXPECT_FALSE(b->isLoaded());
  EXPECT_EQ(b->getCacheSize(), 0);
  b->attachCache(nullptr);
}

TEST_F(MapBlockLoadTest, AMissingBlockIsTransparent) {
  pPtr<pMapBlock> b(new pMapBlock(4, 0, 0));
  b->load();
  ASSERT_TRUE(zelko::test::hand_back_until([&] { return !b->isLoading(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(b->isLoaded());
  std::vector<uint8_t> px = bytes_of(b->renderTexture());
  ASSERT_EQ(px.size(), 262144u);
  bool all_clear = true;
  for (uint8_t v : px) all_clear = all_clear && v == 0;
  EXPECT_TRUE(all_clear);
}

}  // namespace
}  // namespace zelko::world
