#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/codec/codec.h"
#include "foundation/codec/ddscodec.h"
#include "foundation/codec/freeimage_codec.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/png_writer.h"

namespace zelko::render {
namespace {

using test::build_dds;
using test::dds_file;

std::string bytes_of(const pPtr<pBuffer>& b) {
  return std::string(static_cast<const char*>(b->getData()), static_cast<size_t>(b->size()));
}

std::vector<uint8_t> vec_of(const pPtr<pBuffer>& b) {
  const auto* p = reinterpret_cast<const uint8_t*>(b->getData());
  return std::vector<uint8_t>(p, p + b->size());
}

pPtr<pBuffer> buffer_of(const std::vector<uint8_t>& v) {
  return pPtr<pBuffer>(new pBuffer(v.data(), static_cast<int>(v.size())));
}

image_data decode(const std::string& bytes, bool to4444 = false) {
  codec* c = codec::findByContent(bytes.data(), static_cast<int>(bytes.size()));
  if (!c) return {};
  return c->decode(bytes.data(), static_cast<int>(bytes.size()), to4444);
}

// The codecs as the application registers them: FreeImage's first, then DDS.
class Codecs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    freeimage_codec::registerCodecs();
    dds_codec::registerCodec();
  }
  static void TearDownTestSuite() {
    dds_codec::unregisterCodec();
    freeimage_codec::unregisterCodecs();
  }
};

// ---------------------------------------------------------------- DDS

struct dds_case {
  const char* what;
  dds_file file;
  uint32_t depth;
  uint16_t mip_levels;
  int32_t kind;
  int32_t format;
  uint64_t bytes;
};

TEST_F(Codecs, DdsDecodesSurfacesCubesAndVolumes) {
  const dds_case cases[] = {
      // 8x8 DXT1 with 4 levels: 8x8 (4 blocks), 4x4, 2x2, 1x1 (one block each).
      {"dxt1 mips", {8, 8, 0, "DXT1", 4, true, false, false, 32, {}}, 1, 3, ik_single, pf_dxt1,
       4 * 8 + 3 * 8},
      // 8x4 DXT5 with 2 levels: 2 blocks, then 4x2 one block.
      {"dxt5 mips", {8, 4, 0, "DXT5", 2, true, false, false, 0, {}}, 1, 1, ik_single, pf_dxt5,
       32 + 16},
      // 4x4 DXT5 cube with a mip count of 3: 6 faces x (16 + 16 + 16).
      {"dxt5 cube", {4, 4, 0, "DXT5", 3, true, true, false, 0, {}}, 1, 2, ik_cube, pf_dxt5,
       6 * 48},
      // 8x8x4 DXT1 volume with 2 levels: 4 slices of 4 blocks, then 4x4x2.
      {"dxt1 volume", {8, 8, 4, "DXT1", 2, true, false, true, 0, {}}, 4, 1, ik_volume, pf_dxt1,
       4 * 4 * 8 + 2 * 8},
      // A mip count of 0 with the mip map flag set still is one level.
      {"mip count 0", {4, 4, 0, "DXT5", 0, true, false, false, 0, {}}, 1, 0, ik_single, pf_dxt5,
       16},
      // Without the mip map flag the count is not read.
      {"no mip flag", {4, 4, 0, "DXT1", 9, false, false, false, 0, {}}, 1, 0, ik_single, pf_dxt1,
       8},
  };
  for (const dds_case& c : cases) {
    SCOPED_TRACE(c.what);
    dds_file f = c.file;
    for (uint64_t i = 0; i < c.bytes; ++i) f.data += static_cast<char>(i * 7 + 1);
    const std::string file = build_dds(f);
    const image_data img = decode(file);
    ASSERT_EQ(img.width, f.width);
    EXPECT_EQ(img.height, f.height);
    EXPECT_EQ(img.depth, c.depth);
    EXPECT_EQ(img.pitch, f.pitch);
    EXPECT_EQ(img.mip_levels, c.mip_levels);
    EXPECT_EQ(img.kind, c.kind);
    EXPECT_EQ(img.format, c.format);
    ASSERT_TRUE(img.data);
    EXPECT_EQ(bytes_of(img.data), f.data);
  }
}

TEST_F(Codecs, DdsRefusesWhatItCannotRead) {
  dds_file ok{4, 4, 0, "DXT5", 1, true, false, false, 0, std::string(16, 'x')};
  ASSERT_EQ(decode(build_dds(ok)).format, pf_dxt5);

  struct bad_case {
    const char* what;
    std::string bytes;
  };
  std::vector<bad_case> cases;
  auto with = [&](const char* what, auto change) {
    dds_file f = ok;
    change(f);
    cases.push_back({what, build_dds(f)});
  };
  with("DXT3", [](dds_file& f) { f.fourcc = "DXT3"; });
  with("width 0", [](dds_file& f) { f.width = 0; });
  with("one byte short", [](dds_file& f) { f.data.pop_back(); });
  with("mip chain past the data", [](dds_file& f) { f.mip_count = 3; });
  with("huge mip count", [](dds_file& f) { f.mip_count = 0xFFFFFFFF; });
  // Sizes that wrap a 64-bit product: 2^30 x 2^30 blocks of 16 bytes.
  with("huge size", [](dds_file& f) { f.width = f.height = 0xFFFFFFFF; });
  with("huge volume", [](dds_file& f) {
    f.volume = true;
    f.depth = 0xFFFFFFFF;
    f.width = f.height = 0x10000;
  });
  with("huge cube", [](dds_file& f) {
    f.cube = true;
    f.width = f.height = 0x80000000;
  });
  std::string header_size = build_dds(ok);
  header_size[4] = 100;
  cases.push_back({"header size 100", header_size});
  std::string pf_size = build_dds(ok);
  pf_size[76] = 0;
  cases.push_back({"pixel format size 0", pf_size});
  cases.push_back({"header only", build_dds(ok).substr(0, 127)});
  cases.push_back({"magic only", "DDS "});

  dds_codec dds;
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    const image_data img = dds.decode(c.bytes.data(), static_cast<int>(c.bytes.size()), false);
    EXPECT_EQ(img.width, 0u);
    EXPECT_EQ(img.format, pf_none);
    EXPECT_FALSE(img.data);
  }
}

TEST_F(Codecs, DdsEncodesOneLevelAndReadsItBack) {
  const std::string blocks = test::dxt_blocks(test::pattern_rgba(8, 8), 8, 8, squish::kDxt5);
  image_data img;
  img.width = 8, img.height = 8, img.format = pf_dxt5;
  img.data = pPtr<pBuffer>(new pBuffer(blocks.data(), static_cast<int>(blocks.size())));
  codec* dds = codec::find("DDS");
  ASSERT_NE(dds, nullptr);
  pPtr<pBuffer> file = dds->encode(img);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 128 + 64);
  const std::string out = bytes_of(file);
  EXPECT_EQ(out.substr(0, 4), "DDS ");
  EXPECT_EQ(out.substr(84, 4), "DXT5");
  const image_data back = decode(out);
  EXPECT_EQ(back.width, 8u);
  EXPECT_EQ(back.height, 8u);
  EXPECT_EQ(back.format, pf_dxt5);
  EXPECT_EQ(back.mip_levels, 0);
  EXPECT_EQ(bytes_of(back.data), blocks);

  // Other formats and a size that does not fit are failures, not files.
  image_data rgba = img;
  rgba.format = pf_rgba8;
  EXPECT_FALSE(dds->encode(rgba));
  image_data wrong = img;
  wrong.width = 12;
  test::log_capture log;
  EXPECT_FALSE(dds->encode(wrong));
  EXPECT_TRUE(log.contains("needs 96 bytes"));
}

// ---------------------------------------------------------------- DXT

TEST(DecompressDxt, HandMadeBlocks) {
  // DXT1: colour 0 pure red (0xF800), colour 1 pure blue (0x001F); row r of
  // the block uses index r: red, blue, 2/3 red + 1/3 blue, 1/3 red + 2/3 blue.
  const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
  pPtr<pBuffer> px = decompressDXT(pf_dxt1, dxt1, 4, 4);
  ASSERT_TRUE(px);
  ASSERT_EQ(px->size(), 64);
  const auto* p = reinterpret_cast<const uint8_t*>(px->getData());
  const int expect[4][3] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* q = p + (y * 4 + x) * 4;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(q[c], expect[y][c], 1) << x << "," << y;
      EXPECT_EQ(q[3], 255);
    }

  // DXT5: alpha 0 = 255, alpha 1 = 0; the first eight pixels use alpha index
  // 0 and the last eight index 1 (3 bits each); colour pure green.
  const uint8_t dxt5[16] = {255, 0, 0x00, 0x00, 0x00, 0x49, 0x92, 0x24,
                            0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0};
  // Cut the 4x4 block to 3x3 pixels: only those are written.
  px = decompressDXT(pf_dxt5, dxt5, 3, 3);
  ASSERT_TRUE(px);
  ASSERT_EQ(px->size(), 36);
  p = reinterpret_cast<const uint8_t*>(px->getData());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* q = p + (y * 3 + x) * 4;
      EXPECT_EQ(q[0], 0);
      EXPECT_EQ(q[1], 255);
      EXPECT_EQ(q[2], 0);
      EXPECT_EQ(q[3], y < 2 ? 255 : 0) << x << "," << y;
    }
  EXPECT_FALSE(decompressDXT(pf_dxt5, dxt5, 0, 4));
  EXPECT_FALSE(decompressDXT(pf_dxt5, nullptr, 4, 4));
}

TEST(DecompressDxt, DecodesEveryBlockOfALargerImage) {
  // A 7x5 image spans 2x2 blocks, each one flat colour that DXT keeps
  // exactly (pure 5:6:5 channels, alpha 255 or 0); pixels outside the image
  // are not written.
  const uint8_t colours[4][4] = {
      {255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 255}, {255, 255, 255, 0}};
  std::vector<uint8_t> src(7 * 5 * 4);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      std::memcpy(&src[(y * 7 + x) * 4], colours[(y / 4) * 2 + x / 4], 4);
  const std::string blocks = test::dxt_blocks(src, 7, 5, squish::kDxt5);
  ASSERT_EQ(blocks.size(), imageByteSize(7, 5, 1, pf_dxt5));
  pPtr<pBuffer> px = decompressDXT(pf_dxt5, blocks.data(), 7, 5);
  ASSERT_TRUE(px);
  EXPECT_EQ(vec_of(px), src);
}

// ---------------------------------------------------------------- General decoder

// A 2x1 RGBA image whose channels all differ, written by our own PNG writer.
const std::vector<uint8_t> two_pixels = {0xFF, 0x80, 0x10, 0xFF, 0x11, 0x22, 0x33, 0x44};

TEST_F(Codecs, PngDecodesToRgbaInRgbaOrder) {
  const image_data img = decode(test::write_png(two_pixels, 2, 1, 4));
  ASSERT_EQ(img.width, 2u);
  EXPECT_EQ(img.height, 1u);
  EXPECT_EQ(img.depth, 1u);
  EXPECT_EQ(img.format, pf_rgba8);
  EXPECT_EQ(img.bpp, 32);
  EXPECT_EQ(img.kind, ik_plain);
  EXPECT_EQ(img.mip_levels, 0);
  EXPECT_EQ(img.pitch, 8u);
  EXPECT_EQ(vec_of(img.data), two_pixels);
}

TEST_F(Codecs, PngDecodesToRgba4444WithFlag) {
  const image_data img = decode(test::write_png(two_pixels, 2, 1, 4), true);
  ASSERT_EQ(img.width, 2u);
  EXPECT_EQ(img.format, pf_rgba4444);
  EXPECT_EQ(img.bpp, 16);
  EXPECT_EQ(img.pitch, 4u);
  // (FF,80,10,FF) -> 1F F8, i.e. 0xF81F = R F, G 8, B 1, A F.
  EXPECT_EQ(vec_of(img.data), (std::vector<uint8_t>{0x1F, 0xF8, 0x34, 0x12}));
}

TEST_F(Codecs, RowsComeTopFirstAndRgbGetsOpaqueAlpha) {
  // 1x3 RGB: top red, middle green, bottom blue.
  const std::vector<uint8_t> rgb = {200, 0, 0, 0, 150, 0, 0, 0, 100};
  const image_data img = decode(test::write_png(rgb, 1, 3, 3));
  ASSERT_EQ(img.height, 3u);
  EXPECT_EQ(img.format, pf_rgba8);
  EXPECT_EQ(vec_of(img.data),
            (std::vector<uint8_t>{200, 0, 0, 255, 0, 150, 0, 255, 0, 0, 100, 255}));
}

TEST_F(Codecs, JpegDecodesWithColoursInPlace) {
  // Encode a flat asymmetric colour as JPEG, then read it back.
  std::vector<uint8_t> flat;
  for (int i = 0; i < 16 * 16; ++i) flat.insert(flat.end(), {220, 120, 30, 255});
  image_data src;
  src.width = src.height = 16, src.pitch = 64, src.format = pf_rgba8;
  src.data = buffer_of(flat);
  codec* jpg = codec::find("jpg");
  ASSERT_NE(jpg, nullptr);
  pPtr<pBuffer> file = jpg->encode(src);
  ASSERT_TRUE(file);
  const std::string bytes = bytes_of(file);
  EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
  const image_data img = decode(bytes);
  ASSERT_EQ(img.width, 16u);
  EXPECT_EQ(img.format, pf_rgba8);
  const std::vector<uint8_t> px = vec_of(img.data);
  for (size_t i = 0; i < px.size(); i += 4) {
    EXPECT_NEAR(px[i], 220, 6);
    EXPECT_NEAR(px[i + 1], 120, 6);
    EXPECT_NEAR(px[i + 2], 30, 6);
    EXPECT_EQ(px[i + 3], 255);
  }
}

TEST_F(Codecs, GarbageDecodesToTheEmptyRecord) {
  const std::string png = test::write_png(two_pixels, 2, 1, 4);
  codec* c = codec::find("png");
  ASSERT_NE(c, nullptr);
  test::log_capture log;
  const std::string cut = png.substr(0, 40);
  const image_data img = c->decode(cut.data(), static_cast<int>(cut.size()), false);
  EXPECT_EQ(img.width, 0u);
  EXPECT_EQ(img.format, pf_none);
  EXPECT_FALSE(img.data);
  EXPECT_FALSE(log.messages("FREEIMAGE").empty());
}

// ---------------------------------------------------------------- Encoding

// Encoded bytes read back through formats whose layout the test knows: PPM
// (24-bit, R,G,B) and uncompressed TGA (32-bit, B,G,R,A, bottom row first).
std::vector<uint8_t> ppm_pixels(const std::string& ppm) {
  // "P6\n<w> <h>\n255\n" then R,G,B.
  size_t at = 0;
  for (int lines = 0; lines < 3; ++lines) at = ppm.find('\n', at) + 1;
  return std::vector<uint8_t>(ppm.begin() + static_cast<long>(at), ppm.end());
}

TEST_F(Codecs, EncodingWritesChannelsInTheFormatsOwnOrder) {
  struct enc_case {
    const char* what;
    int format;
    std::vector<uint8_t> pixels;  // one row of two pixels
    std::vector<uint8_t> rgb;     // what the PPM must hold
    std::vector<uint8_t> tga;     // what the TGA must hold (B,G,R,A)
  };
  const enc_case cases[] = {
      {"rgba8", pf_rgba8, two_pixels, {0xFF, 0x80, 0x10, 0x11, 0x22, 0x33},
       {0x10, 0x80, 0xFF, 0xFF, 0x33, 0x22, 0x11, 0x44}},
      // RGB: the fourth byte is ignored and written as opaque.
      {"rgb", pf_rgb, two_pixels, {0xFF, 0x80, 0x10, 0x11, 0x22, 0x33},
       {0x10, 0x80, 0xFF, 0xFF, 0x33, 0x22, 0x11, 0xFF}},
      // RGB565: 0xF800 red, 0x07E0 green (rows padded to 4 bytes already).
      {"rgb565", pf_rgb565, {0x00, 0xF8, 0xE0, 0x07}, {0xF8, 0, 0, 0, 0xFC, 0},
       {0, 0, 0xF8, 0xFF, 0, 0xFC, 0, 0xFF}},
  };
  for (const enc_case& c : cases) {
    SCOPED_TRACE(c.what);
    image_data img;
    img.width = 2, img.height = 1, img.format = c.format;
    img.data = buffer_of(c.pixels);
    pPtr<pBuffer> ppm = codec::find("ppm")->encode(img);
    ASSERT_TRUE(ppm);
    EXPECT_EQ(ppm_pixels(bytes_of(ppm)), c.rgb);
    pPtr<pBuffer> tga = codec::find("tga")->encode(img);
    ASSERT_TRUE(tga);
    const std::string t = bytes_of(tga);
    ASSERT_GE(t.size(), 18u + 8);
    EXPECT_EQ(t[2], 2);   // uncompressed true colour
    EXPECT_EQ(t[16], 32);  // bits per pixel
    EXPECT_EQ(std::vector<uint8_t>(t.begin() + 18, t.begin() + 26), c.tga);
  }
}

TEST_F(Codecs, EncodeAndDecodeAgainKeepsEveryPixel) {
  const std::vector<uint8_t> src = test::pattern_rgba(5, 3);
  image_data img;
  img.width = 5, img.height = 3, img.pitch = 20, img.format = pf_rgba8;
  img.data = buffer_of(src);
  for (const char* ext : {"png", "tga", "bmp", "tiff"}) {
    SCOPED_TRACE(ext);
    codec* c = codec::find(ext);
    ASSERT_NE(c, nullptr);
    pPtr<pBuffer> file = c->encode(img);
    ASSERT_TRUE(file);
    const image_data back = decode(bytes_of(file));
    ASSERT_EQ(back.width, 5u);
    ASSERT_EQ(back.height, 3u);
    EXPECT_EQ(vec_of(back.data), src);
  }
}

TEST_F(Codecs, EncodeFailuresGiveNoBuffer) {
  image_data img;
  img.width = 4, img.height = 4, img.format = pf_rgba8;
  img.data = buffer_of(std::vector<uint8_t>(64, 0x7F));
  codec* png = codec::find("png");
  ASSERT_TRUE(png->encode(img));

  image_data a4444 = img;
  a4444.format = pf_rgba4444;
  EXPECT_FALSE(png->encode(a4444));
  image_data small = img;
  small.height = 5;  // 80 bytes needed, 64 held
  test::log_capture log;
  EXPECT_FALSE(png->encode(small));
  EXPECT_TRUE(log.contains("80 needed"));
  image_data empty = img;
  empty.width = 0;
  EXPECT_FALSE(png->encode(empty));
  // FreeImage's DDS plug-in reads but cannot write.
  codec* dds_c = codec::find("dds-c");
  ASSERT_NE(dds_c, nullptr);
  EXPECT_FALSE(dds_c->encode(img));
}

// ---------------------------------------------------------------- Registry

TEST_F(Codecs, FindsCodecsByNameAndByContent) {
  EXPECT_EQ(codec::find("PNG"), codec::find("png"));
  ASSERT_NE(codec::find("png"), nullptr);
  EXPECT_EQ(codec::find("png")->name, "png");
  EXPECT_EQ(codec::find("no-such-format"), nullptr);
  EXPECT_NE(dynamic_cast<dds_codec*>(codec::find("dds")), nullptr);
  EXPECT_NE(dynamic_cast<freeimage_codec*>(codec::find("dds-c")), nullptr);

  image_data img;
  img.width = img.height = 8, img.format = pf_rgba8;
  img.data = buffer_of(test::pattern_rgba(8, 8));
  const std::string jpeg = bytes_of(codec::find("jpeg")->encode(img));
  const std::string png = test::write_png(two_pixels, 2, 1, 4);
  const std::string dds = build_dds({4, 4, 0, "DXT1", 0, false, false, false, 0, std::string(8, 0)});
  std::string noise(32, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 37 + 11);

  struct sniff_case {
    const char* what;
    std::string bytes;
    const char* codec;  // nullptr: none
  };
  const sniff_case cases[] = {
      // The DDS codec, not FreeImage's, although FreeImage codecs come first.
      {"dds", dds, "dds"},
      {"png", png, "png"},
      {"jpeg", jpeg, "jpeg"},
      {"noise", noise, nullptr},
  };
  for (const sniff_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The frame-pack reader sniffs the first 32 bytes only.
    const int n = static_cast<int>(std::min<size_t>(c.bytes.size(), 32));
    codec* found = codec::findByContent(c.bytes.data(), n);
    if (!c.codec) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, c.codec);
    EXPECT_EQ(found, codec::find(c.codec));
  }
  EXPECT_EQ(codec::findByContent(png.data(), 0), nullptr);
  EXPECT_EQ(codec::findByContent(nullptr, 32), nullptr);
}

TEST(CodecRegistry, ReplacesAndRemovesByName) {
  struct fake : codec {
    explicit fake(std::string n) : codec(std::move(n)) {}
    image_data decode(const void*, int, bool) override { return {}; }
    std::string identify(const void* d, int n) override {
      return n >= 4 && std::memcmp(d, "FAKE", 4) == 0 ? answer : "";
    }
    std::string answer = "zzfake";
  };
  fake a("zzfake"), b("zzfake"), other("zzother");
  codec::registerCodec(&a);
  EXPECT_EQ(codec::find("zzfake"), &a);
  codec::registerCodec(&b);
  EXPECT_EQ(codec::find("ZZFAKE"), &b);
  EXPECT_EQ(codec::findByContent("FAKE", 4), &b);
  // An answer naming another codec resolves to that one, or to nothing.
  b.answer = "zzother";
  EXPECT_EQ(codec::findByContent("FAKE", 4), nullptr);
  codec::registerCodec(&other);
  EXPECT_EQ(codec::findByContent("FAKE", 4), &other);
  codec::removeCodec(&a);  // not the registered one: nothing changes
  EXPECT_EQ(codec::find("zzfake"), &b);
  codec::removeCodec(&b);
  codec::removeCodec(&other);
  EXPECT_EQ(codec::find("zzfake"), nullptr);
  EXPECT_EQ(codec::findByContent("FAKE", 4), nullptr);
}

TEST(CodecRegistry, FreeImageRegistrationLogsAndUnregisters) {
  test::log_capture log;
  freeimage_codec::registerCodecs();
  EXPECT_NE(codec::find("png"), nullptr);
  EXPECT_NE(codec::find("dds-c"), nullptr);
  EXPECT_EQ(codec::find("dds"), nullptr);  // left for the engine's own reader
  bool listed = false;
  for (const std::string& m : log.messages("FREEIMAGE"))
    listed = listed || m.rfind("Supported formats: ", 0) == 0;
  EXPECT_TRUE(listed);
  freeimage_codec::unregisterCodecs();
  EXPECT_EQ(codec::find("png"), nullptr);
}

}  // namespace
}  // namespace zelko::render
