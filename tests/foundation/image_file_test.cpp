/*
 * Tests pImageFile, which loads frame packs of versions 17 and 18 and single images from a pBuffer
 * into header fields, a rectangle per frame, a run-length mask and one pixel vector per frame.
 * pImageFile::read returns the same data as a contents value whose frames unpack on demand into a
 * caller's pitch. hitTest checks points against the rectangles and the mask, and the static
 * editKeyPoint and editSpeed rewrite fields of a pack file on disk. Test helpers build the pack
 * bytes from a kxi_pack. The byte offsets changed below follow that layout: a 54-byte header, then
 * a 20-byte table entry per frame.
 */
#include "foundation/image_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/codec/codec.h"
#include "foundation/codec/ddscodec.h"
#include "foundation/codec/freeimage_codec.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace zelko {
namespace {

using test::build_kxi;
using test::kxi_frame;
using test::kxi_pack;

// Wraps the bytes in a pBuffer. Its name is the one that log lines about a bad pack must mention.
pPtr<pBuffer> buffer_of(const std::string& s, const char* name = "pack.kxi") {
  pPtr<pBuffer> b(new pBuffer(s.data(), static_cast<int32_t>(s.size())));
  b->setName(name);
  return b;
}

// Decompresses the snappy data of a fixture frame, giving the raw blocks that a loaded frame must
// equal.
std::string unsnappy(const std::string& s) {
  std::string out;
  snappy::Uncompress(s.data(), s.size(), &out);
  return out;
}

// Takes the first n bytes of v, or all of them when n is larger, so that byte vectors compare as
// strings.
std::string str(const std::vector<uint8_t>& v, size_t n = std::string::npos) {
  return std::string(v.begin(), v.begin() + static_cast<long>(std::min(n, v.size())));
}

// A version 18 pack of two snappy DXT5 frames with a mask.
kxi_pack snappy_pack() {
  kxi_pack p;
  p.speed = 12;
  p.keyx = 5, p.keyy = 6, p.width = 40, p.height = 30;
  p.mask_step = 1, p.mask_width = 9, p.mask_height = 3;
  // Three mask rows: 5 transparent and 3 opaque, then 8 opaque, then 8 transparent.
  p.mask = test::build_mask({{{5, false}, {3, true}}, {{8, true}}, {{8, false}}});
  // Percent byte: 50 loads as a scale of 0.5.
  p.scale = 50;
  // 30 x 17 rounds up to 32 x 20.
  p.frames.push_back({-3, 7, 30, 17, test::snappy_dxt5(32, 20)});
  // 8 x 4 is already a multiple of 4 on both sides, so it keeps its size.
  p.frames.push_back({0, 0, 8, 4, test::snappy_dxt5(8, 4)});
  return p;
}

// Registers the FreeImage and DDS codecs once for the whole suite, and unregisters them in reverse
// order, because single images and encoded frames need them.
class ImageFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    render::freeimage_codec::registerCodecs();
    render::dds_codec::registerCodec();
  }
  static void TearDownTestSuite() {
    render::dds_codec::unregisterCodec();
    render::freeimage_codec::unregisterCodecs();
  }
};

TEST_F(ImageFile, ReadsAVersion18SnappyPack) {
  const kxi_pack p = snappy_pack();
  pImageFile f;
  ASSERT_TRUE(f.load(buffer_of(build_kxi(p))));
  EXPECT_EQ(f.version, 18);
  // Format 7 is what DXT5 packs and DXT5 DDS files load as in these tests.
  EXPECT_EQ(f.format, 7);
  EXPECT_EQ(f.speed, 12u);
  EXPECT_EQ(f.keyx, 5);
  EXPECT_EQ(f.keyy, 6);
  EXPECT_EQ(f.width, 40);
  EXPECT_EQ(f.height, 30);
  EXPECT_EQ(f.mask_step, 1u);
  EXPECT_EQ(f.mask_width, 9u);
  EXPECT_EQ(f.mask_height, 3u);
  EXPECT_EQ(str(f.mask), p.mask);
  EXPECT_FLOAT_EQ(f.scale, 0.5f);
  ASSERT_EQ(f.frame_count, 2u);
  ASSERT_EQ(f.rects.size(), 2u);
  EXPECT_EQ(f.rects[0].x, -3);
  EXPECT_EQ(f.rects[0].y, 7);
  EXPECT_EQ(f.rects[0].w, 32);
  EXPECT_EQ(f.rects[0].h, 20);
  EXPECT_EQ(f.rects[1].w, 8);
  EXPECT_EQ(f.rects[1].h, 4);
  ASSERT_EQ(f.frames.size(), 2u);
  EXPECT_EQ(str(f.frames[0]), unsnappy(p.frames[0].data));
  // 32 x 20 pixels is 8 x 5 blocks of 4 x 4, and 40 blocks of 16 bytes are 640 bytes.
  EXPECT_EQ(f.frames[0].size(), 640u);  // 8 x 5 DXT5 blocks
  EXPECT_EQ(str(f.frames[1]), unsnappy(p.frames[1].data));
  EXPECT_STREQ(f.getClassName(), "pImageFile");
}

TEST_F(ImageFile, ReadHandsBackHeaderAndFramesAsAValue) {
  const kxi_pack good = snappy_pack();
  kxi_pack broken = snappy_pack();
  // Frame 1 is broken, so frame 0 still reads and the value must keep it.
  broken.frames[1].data = "not snappy data";
  const struct {
    const kxi_pack* pack;
    bool ok;
  } cases[] = {{&good, true}, {&broken, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ok);
    test::log_capture log;
    pPtr<pBuffer> bytes = buffer_of(build_kxi(*c.pack));
    // The header is filled even when a frame fails, so the checks below hold for both cases.
    pImageFile::contents read = pImageFile::read(bytes);
    bytes = nullptr;  // the value keeps the bytes its frames unpack from
    EXPECT_EQ(read.ok, c.ok);
    EXPECT_EQ(read.header.keyx, 5);
    EXPECT_EQ(read.header.frame_count, 2u);
    ASSERT_EQ(read.header.rects.size(), 2u);
    EXPECT_EQ(str(read.header.mask), c.pack->mask);
    // A fault keeps the frames read before it.
    ASSERT_EQ(read.frames.size(), c.ok ? 2u : 1u);
    const pImageFile::frame_source& first = read.frames[0];
    EXPECT_EQ(first.format, 7);
    EXPECT_EQ(first.length, 640u);
    // bytes() gives the unpacked size, and pitch 0 asks for the rows to be packed tightly.
    std::vector<uint8_t> pixels(first.pixels->bytes(), 0);
    ASSERT_TRUE(first.pixels->unpack(pixels.data(), 0));
    EXPECT_EQ(str(pixels), unsnappy(c.pack->frames[0].data));
  }
}

// Version 18 reads the scale as a signed percent. 1 to 127 gives percent / 100, while 0 and
// negative values give 1.0. Version 17 has no such byte and always gives 1.0.
TEST_F(ImageFile, ScaleComesFromTheVersion18PercentByte) {
  const struct {
    uint8_t version;
    int8_t percent;
    float scale;
  } cases[] = {{18, 50, 0.5f}, {18, 1, 0.01f}, {18, 100, 1.0f}, {18, 127, 1.27f},
               {18, 0, 1.0f},  {18, -5, 1.0f}, {17, 50, 1.0f}};
  for (const auto& c : cases) {
    kxi_pack p = snappy_pack();
    p.version = c.version;
    p.scale = c.percent;
    pImageFile f;
    ASSERT_TRUE(f.load(buffer_of(build_kxi(p))));
    EXPECT_FLOAT_EQ(f.scale, c.scale) << int(c.version) << " " << int(c.percent);
  }
}

TEST_F(ImageFile, Version17ReadsSnappyFramesWhateverItsEncodingSays) {
  kxi_pack p = snappy_pack();
  p.version = 17;
  // In version 17 the encoding byte is not looked at: frames are taken as snappy data even with
  // encoding 2.
  p.encoding = 2;
  pImageFile f;
  ASSERT_TRUE(f.load(buffer_of(build_kxi(p))));
  EXPECT_EQ(f.version, 17);
  EXPECT_EQ(f.format, 7);
  ASSERT_EQ(f.frames.size(), 2u);
  EXPECT_EQ(str(f.frames[1]), unsnappy(p.frames[1].data));
}

TEST_F(ImageFile, Version18EncodedFramesDecodeToRgba4444) {
  // Two RGBA8 pixels. Each channel keeps its high nibble and the nibbles are packed R, G, B, A
  // from the top of a little-endian 16-bit word: FF 80 10 FF gives 0xF81F, stored as 1F F8, and 11
  // 22 33 44 gives 0x1234, stored as 34 12.
  const std::vector<uint8_t> red_blue = {0xFF, 0x80, 0x10, 0xFF, 0x11, 0x22, 0x33, 0x44};
  const std::vector<uint8_t> three = {0xF0, 0x00, 0x00, 0xFF, 0x00, 0xF0, 0x00, 0xFF,
                                      0x00, 0x00, 0xF0, 0x80};
  kxi_pack p;
  p.encoding = 2;
  p.frames.push_back({0, 0, 2, 1, test::write_png(red_blue, 2, 1, 4)});
  p.frames.push_back({1, 2, 1, 3, test::write_png(three, 1, 3, 4)});
  pImageFile f;
  ASSERT_TRUE(f.load(buffer_of(build_kxi(p))));
  // Format 3 is what encoded version 18 frames load as, the RGBA4444 layout worked through above.
  EXPECT_EQ(f.format, 3);
  ASSERT_EQ(f.frames.size(), 2u);
  EXPECT_EQ(str(f.frames[0], 4), std::string("\x1F\xF8\x34\x12", 4));
  EXPECT_EQ(str(f.frames[1], 6), std::string("\x0F\xF0\x0F\x0F\xF8\x00", 6));
  // Rectangles still round up to multiples of 4.
  EXPECT_EQ(f.rects[1].w, 4);
  EXPECT_EQ(f.rects[1].h, 4);
}

// Two kinds of failure. Bytes that no codec claims log that no codec was found. A PNG cut after 45
// bytes logs under the FTEX tag and a decode failure, and the frame loaded before it stays in
// place.
TEST_F(ImageFile, EncodedFrameFailuresAreLogged) {
  const std::string png = test::write_png({1, 2, 3, 4}, 1, 1, 4);
  {
    kxi_pack p;
    p.encoding = 2;
    p.frames.push_back({0, 0, 4, 4, std::string(40, '\x01')});
    test::log_capture log;
    pImageFile f;
    EXPECT_FALSE(f.load(buffer_of(build_kxi(p))));
    EXPECT_TRUE(log.contains("load_kxi_v18 fail, can't get codec"));
  }
  {
    kxi_pack p;
    p.encoding = 2;
    p.frames.push_back({0, 0, 4, 4, png});
    p.frames.push_back({0, 0, 4, 4, png.substr(0, 45)});
    test::log_capture log;
    pImageFile f;
    EXPECT_FALSE(f.load(buffer_of(build_kxi(p))));
    EXPECT_FALSE(log.messages("FTEX").empty());
    EXPECT_TRUE(log.contains("decode fail!"));
    EXPECT_EQ(f.frames.size(), 1u);  // the frame added before the failure stays
  }
}

TEST_F(ImageFile, UnknownVersionsAndEncodingsFailSilently) {
  // Byte 4 is the version and byte 6 the encoding. Versions 19 and 16 and encoding 5 fail without
  // any log line.
  for (auto change : {+[](std::string& b) { b[4] = 19; }, +[](std::string& b) { b[4] = 16; },
                      +[](std::string& b) { b[6] = 5; }}) {
    std::string bytes = build_kxi(snappy_pack());
    change(bytes);
    test::log_capture log;
    pImageFile f;
    EXPECT_FALSE(f.load(buffer_of(bytes)));
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST_F(ImageFile, ASingleImageIsAPackOfOneFrame) {
  const std::vector<uint8_t> px = test::pattern_rgba(3, 2);
  pImageFile f;
  // A PNG becomes a version 17 pack of one frame, with format 2, speed 4, key point 0, 0 and scale
  // 1.
  ASSERT_TRUE(f.load(buffer_of(test::write_png(px, 3, 2, 4), "a.png")));
  EXPECT_EQ(f.version, 17);
  EXPECT_EQ(f.format, 2);
  EXPECT_EQ(f.speed, 4u);
  EXPECT_EQ(f.keyx, 0);
  EXPECT_EQ(f.keyy, 0);
  EXPECT_EQ(f.width, 3);
  EXPECT_EQ(f.height, 2);
  EXPECT_FLOAT_EQ(f.scale, 1.0f);
  ASSERT_EQ(f.frame_count, 1u);
  EXPECT_EQ(f.rects[0].w, 3);  // exact, not rounded
  EXPECT_EQ(f.rects[0].h, 2);
  ASSERT_EQ(f.frames.size(), 1u);
  EXPECT_EQ(f.frames[0], px);
}

TEST_F(ImageFile, ASingleDdsHandsOnItsFirstLevelOnly) {
  // An 8 x 8 DXT5 top level of 64 bytes, followed by 48 bytes that stand in for the smaller mip
  // levels.
  const std::string level0 = test::dxt_blocks(test::pattern_rgba(8, 8), 8, 8, squish::kDxt5);
  test::dds_file d{8, 8, 0, "DXT5", 4, true, false, false, 0, level0 + std::string(48, '\x77')};
  pImageFile f;
  ASSERT_TRUE(f.load(buffer_of(test::build_dds(d), "a.dds")));
  EXPECT_EQ(f.format, 7);
  ASSERT_EQ(f.frames.size(), 1u);
  // Only level 0 is kept; the trailing mip bytes are dropped.
  EXPECT_EQ(str(f.frames[0]), level0);
}

TEST_F(ImageFile, RefusedSingleImages) {
  const std::string dxt1 = test::build_dds({4, 4, 0, "DXT1", 0, false, false, false, 0,
                                            std::string(8, '\0')});
  std::string noise(100, '\0');
  // Bytes that follow a simple arithmetic pattern and match no image format.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 31 + 7);
  const std::string png = test::write_png({1, 2, 3, 4}, 1, 1, 4);
  const struct {
    const char* what;
    std::string bytes;
    const char* printed;
  } cases[] = {
      {"dxt1", dxt1, "format not support\n"},
      {"noise", noise, "no codec finded!\n"},
      {"empty", "", "no codec finded!\n"},
      {"cut png", png.substr(0, 40), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pImageFile f;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(f.load(buffer_of(c.bytes)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    // A failed load leaves no frames behind.
    EXPECT_TRUE(f.frames.empty());
  }
  pImageFile f;
  // A null buffer is refused as well.
  EXPECT_FALSE(f.load(nullptr));
}

// ---------------------------------------------------------------- hit tests

TEST(ImageFileHitTest, RectanglesMasksAndFrames) {
  // Point (x, y) is taken relative to the key point, so hitTest shifts it by keyx and keyy before
  // it tests the frame rectangle.
  pImageFile f;
  f.keyx = 10, f.keyy = 20;
  f.frame_count = 2;
  f.rects = {{2, 3, 12, 8}, {0, 0, 4, 4}};
  // mask_width 9 is one column wider than the 8 pixels the runs cover, and mask_height 4 is one
  // row more than the three rows present.
  f.mask_step = 1, f.mask_width = 9, f.mask_height = 4;
  // Row 0: 5 transparent, 3 opaque; row 1: 8 opaque; row 2: 8 transparent.
  const std::string mask = test::build_mask({{{5, false}, {3, true}}, {{8, true}}, {{8, false}}});
  f.mask.assign(mask.begin(), mask.end());

  // x, y are relative to the key point: X = x + 10, Y = y + 20; the frame
  // rectangle starts at (2, 3), so dx = x + 8, dy = y + 17.
  const struct {
    int dx, dy, frame, flags;
    bool hit;
  } cases[] = {
      {0, 0, 0, 1, false},  {5, 0, 0, 1, false},  // dx 5 still falls in the first run
      {6, 0, 0, 1, true},   {7, 0, 0, 1, true},   {0, 1, 0, 1, true},
      {3, 2, 0, 1, false},
      {8, 0, 0, 1, false},  // the last mask column never hits
      {0, 3, 0, 1, false},  // nor the last mask row
      {0, 0, 0, 0, true},   {11, 7, 0, 0, true},  // flags 0: the whole rounded rectangle
      {12, 0, 0, 0, false}, {0, 8, 0, 0, false}, {-1, 0, 0, 0, false},
      {6, 0, 2, 1, true},   // frame 2 is frame 0 again
      {6, 0, -2, 1, true},  // and so is frame -2
      {6, 0, 1, 0, false},  // frame 1's rectangle is (0, 0, 4, 4): dx 6 lies outside
  };
  // Converts each case from rectangle-relative dx, dy back to key-point-relative x, y by
  // subtracting 8 and 17.
  for (const auto& c : cases)
    EXPECT_EQ(f.hitTest(c.dx - 8, c.dy - 17, c.frame, c.flags), c.hit)
        << "dx " << c.dx << " dy " << c.dy << " frame " << c.frame << " flags " << c.flags;

  pImageFile empty;
  // A file with no frames and no rectangles never hits.
  EXPECT_FALSE(empty.hitTest(0, 0, 0, 0));
}

TEST(ImageFileHitTest, RowStepAndBrokenMasks) {
  pImageFile f;
  f.frame_count = 1;
  f.rects = {{0, 0, 8, 8}};
  // mask_step 2 reads only every second row entry: rows 4 and 5 both use entry 4, row 3 uses entry
  // 2, and row 6 would need entry 6, which this mask does not have.
  f.mask_step = 2, f.mask_width = 9, f.mask_height = 9;
  // Rows 0..5: only the even rows are read; odd rows say the opposite.
  std::vector<std::vector<std::pair<int, bool>>> rows;
  // Only row 4 is opaque, so any other row entry that were read by mistake would give a different
  // answer.
  for (int r = 0; r < 6; ++r) rows.push_back({{8, r % 2 == 0 && r == 4}});
  std::string mask = test::build_mask(rows);
  f.mask.assign(mask.begin(), mask.end());
  EXPECT_TRUE(f.hitTest(0, 4, 0, 1));
  EXPECT_TRUE(f.hitTest(0, 5, 0, 1));  // row 5 uses row entry 4
  EXPECT_FALSE(f.hitTest(0, 3, 0, 1));
  EXPECT_FALSE(f.hitTest(0, 6, 0, 1));  // row 6 has no entry in this mask

  // A row entry pointing past the mask, and runs that end with the mask.
  std::string broken = mask;
  // Overwrites row 4's entry with an offset far past the mask. The lookup must then miss rather
  // than read out of bounds.
  test::put32(broken, 8 + 4 * 4, 0x7FFFFFF0);
  f.mask.assign(broken.begin(), broken.end());
  EXPECT_FALSE(f.hitTest(0, 4, 0, 1));
  std::string unterminated = mask.substr(0, mask.size() - 1);
  // The last row loses its end marker, and its run is 1 opaque pixel per the byte set here. With
  // step 1, row 5 is read directly: x 0 hits and x 5, past the run, does not.
  unterminated.back() = static_cast<char>(0x81);  // row 5's run: 1 opaque, no end
  f.mask.assign(unterminated.begin(), unterminated.end());
  f.mask_step = 1;
  EXPECT_TRUE(f.hitTest(0, 5, 0, 1));
  EXPECT_FALSE(f.hitTest(5, 5, 0, 1));
}

// ---------------------------------------------------------------- outside bytes

TEST_F(ImageFile, EveryTruncationFails) {
  // A pack with encoded PNG frames and a mask, so that truncation is also tried in the codec path
  // and in the mask.
  kxi_pack encoded;
  encoded.encoding = 2;
  encoded.mask = test::build_mask({{{4, true}}});
  encoded.frames.push_back({0, 0, 1, 1, test::write_png({1, 2, 3, 4}, 1, 1, 4)});
  // Each whole pack must load first, which shows that only the cut makes the loads below fail.
  for (const std::string& whole : {build_kxi(snappy_pack()), build_kxi(encoded)}) {
    ASSERT_TRUE(pImageFile().load(buffer_of(whole)));
    test::log_capture log;
    ::testing::internal::CaptureStdout();
    // Every proper prefix, from 0 bytes up to one byte short, must be refused. The log and stdout
    // are captured only to keep the output quiet.
    for (size_t n = 0; n < whole.size(); ++n) {
      pImageFile f;
      EXPECT_FALSE(f.load(buffer_of(whole.substr(0, n)))) << n;
    }
    ::testing::internal::GetCapturedStdout();
  }
}

// Each change must be refused with exactly one FTEX log line, which names the buffer and the
// reason.
TEST_F(ImageFile, InconsistentPacksAreRefusedWithALogLine) {
  const struct {
    const char* what;
    void (*change)(std::string&);
    const char* logged;
  } cases[] = {
      {"frame offset", [](std::string& b) { test::put32(b, 54 + 12, 0xFFFFFF00); },
       "frame 0 ("},
      {"frame size", [](std::string& b) { test::put32(b, 54 + 8, 0xFFFFFFFF); }, "frame 0 ("},
      {"frame count", [](std::string& b) { b[5] = static_cast<char>(200); }, "table of 200"},
      {"negative mask offset", [](std::string& b) { test::put32(b, 34, 0x80000000); }, "a mask"},
      {"negative mask size", [](std::string& b) { test::put32(b, 38, 0xFFFFFFF0); }, "a mask"},
      {"mask past the end",
       [](std::string& b) {
         test::put32(b, 34, 0x7FFFFFFF);
         test::put32(b, 38, 0x7FFFFFFF);
       },
       "a mask"},
      // Frame 1 is 8 x 4 in the table; a 4 x 4 rectangle has room for 16 bytes.
      {"snappy data larger than the frame", [](std::string& b) { b[54 + 20 + 4] = 4; },
       "frame 1 is not snappy data of at most 16"},
      // 65535 rounds up to 65536: 2^32 pixels, 4 GiB of DXT5 blocks.
      {"frame over the pixel limit",
       [](std::string& b) {
         // Width and height at +4 and +6 both become 65535, which rounds up to 65536, and 65536² =
         // 2^32 pixels is over the 67108864-pixel limit.
         for (size_t at : {54 + 4, 54 + 6}) b[at] = b[at + 1] = static_cast<char>(0xFF);
       },
       "frame 0 of 65536x65536 is over the limit of 67108864 pixels"},
      {"corrupt snappy data",
       [](std::string& b) {
         const size_t at = 54 + 40 + 128 + 2;
         b[at] = static_cast<char>(0xFF), b[at + 1] = static_cast<char>(0xFF);
       },
       "frame 0 is not snappy data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = build_kxi(snappy_pack());
    c.change(bytes);
    test::log_capture log;
    pImageFile f;
    EXPECT_FALSE(f.load(buffer_of(bytes, "bad.kxi")));
    const std::vector<std::string> lines = log.messages("FTEX");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("bad.kxi"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
  }
}

// ---------------------------------------------------------------- unpacking

// Lays every frame read out with a pitch of its own, as a texture does.
struct pitched_file {
  // Unpacks each frame read into its own buffer, filled with 0xEE so that bytes the unpack never
  // wrote stay visible. A DXT5 block row of width w takes w / 4 blocks of 16 bytes, which is 4w
  // bytes. unpack runs before the && so every frame is tried, and ok records whether all of them
  // succeeded.
  pitched_file(const pPtr<pBuffer>& buffer, uint32_t extra) : read(pImageFile::read(buffer)) {
    for (size_t i = 0; i < read.frames.size(); ++i) {
      const uint32_t stride = 4 * static_cast<uint32_t>(read.header.rects[i].w);
      const uint32_t pitch = stride + extra;
      const uint32_t block_rows = static_cast<uint32_t>(read.header.rects[i].h) / 4;
      std::vector<uint8_t> out(static_cast<size_t>(pitch) * block_rows, 0xEE);
      ok = read.frames[i].pixels->unpack(out.data(), pitch) && ok;
      frames.push_back(std::move(out));
    }
  }
  pImageFile::contents read;
  std::vector<std::vector<uint8_t>> frames;
  bool ok = true;
};

TEST_F(ImageFile, UnpackingIntoAnotherPitchPlacesBlockRows) {
  const kxi_pack p = snappy_pack();
  // The extra of -16 wraps when cast to uint32_t, so the pitch is stride - 16 = 112, and only the
  // first 112 bytes of each 128-byte block row fit.
  for (int extra : {8, -16}) {
    SCOPED_TRACE(extra);
    pitched_file f(buffer_of(build_kxi(p)), static_cast<uint32_t>(extra));
    ASSERT_TRUE(f.read.ok);
    ASSERT_TRUE(f.ok);
    const std::string blocks = unsnappy(p.frames[0].data);
    const uint32_t stride = 128, pitch = stride + static_cast<uint32_t>(extra);
    const uint32_t copied = std::min(pitch, stride);
    // Frame 0 is 32 x 20: five block rows of 128 bytes.
    for (uint32_t row = 0; row < 5; ++row) {
      EXPECT_EQ(str(f.frames[0]).substr(row * pitch, copied), blocks.substr(row * stride, copied))
          << row;
      // With a wider pitch, the gap after each copied row must stay untouched.
      if (pitch > stride) {
        EXPECT_EQ(f.frames[0][row * pitch + stride], 0xEE);
      }
    }
  }
}

TEST_F(ImageFile, AFrameOfWidthZeroUnpacksToNothing) {
  kxi_pack p;
  std::string empty;
  snappy::Compress("", 0, &empty);
  // Width 0 gives a stride of 0 and a pitch of 8. Height 4 gives one block row, and nothing is
  // written into it.
  p.frames.push_back({0, 0, 0, 4, empty});
  pitched_file f(buffer_of(build_kxi(p)), 8);
  ASSERT_TRUE(f.read.ok);
  EXPECT_TRUE(f.ok);
  ASSERT_EQ(f.frames.size(), 1u);
  EXPECT_EQ(f.frames[0], std::vector<uint8_t>(8, 0xEE));
}

TEST(RawUnpaker, CopiesTheFirstLevelRowByRow) {
  // 8x8 DXT5 with a mip chain and a header pitch that is the linear size:
  // the block rows are 32 bytes whatever the header says.
  std::string chain;
  // 64 bytes for the 8 x 8 level and 16 for each smaller level, each byte holding its own index so
  // that any misplaced copy shows.
  for (int i = 0; i < 64 + 16 + 16 + 16; ++i) chain += static_cast<char>(i);
  render::image_data img;
  img.width = img.height = 8, img.pitch = 64, img.format = render::pf_dxt5, img.mip_levels = 3;
  img.data = buffer_of(chain);
  raw_unpaker u(img);
  // bytes() counts only the first level, whatever mip_levels and the header pitch say.
  EXPECT_EQ(u.bytes(), 64u);
  std::vector<uint8_t> out(2 * 40, 0xEE);
  // Each block row is 32 bytes (two 16-byte blocks), placed at a pitch of 40, which leaves 8 bytes
  // of 0xEE after it.
  ASSERT_TRUE(u.unpack(out.data(), 40));
  EXPECT_EQ(str(out).substr(0, 32), chain.substr(0, 32));
  EXPECT_EQ(out[32], 0xEE);
  EXPECT_EQ(str(out).substr(40, 32), chain.substr(32, 32));
  EXPECT_EQ(out[72], 0xEE);

  // RGBA8 rows of 3 pixels copied into 16-byte rows, and into 8-byte rows.
  render::image_data rgba;
  rgba.width = 3, rgba.height = 2, rgba.pitch = 12, rgba.format = render::pf_rgba8;
  rgba.data = buffer_of(std::string("abcdefghijklABCDEFGHIJKL"));
  raw_unpaker r(rgba);
  std::vector<uint8_t> wide(32, '.');
  // Rows of 12 bytes: a wider pitch pads them with untouched bytes, and a narrower one cuts them
  // at 8.
  ASSERT_TRUE(r.unpack(wide.data(), 16));
  EXPECT_EQ(str(wide), "abcdefghijkl....ABCDEFGHIJKL....");
  std::vector<uint8_t> narrow(16, '.');
  ASSERT_TRUE(r.unpack(narrow.data(), 8));
  EXPECT_EQ(str(narrow), "abcdefghABCDEFGH");

  // A record whose buffer is shorter than its rows hands on what is there.
  rgba.data = buffer_of(std::string("abcdefghijklAB"));
  // 14 bytes cover one full row and 2 bytes of the next. unpack still succeeds and copies only
  // those bytes.
  raw_unpaker short_rows(rgba);
  EXPECT_EQ(short_rows.bytes(), 14u);
  std::vector<uint8_t> out2(32, '.');
  EXPECT_TRUE(short_rows.unpack(out2.data(), 16));
  EXPECT_EQ(str(out2), "abcdefghijkl....AB..............");
}

// ---------------------------------------------------------------- patchers

class ImageFilePatch : public ::testing::Test {
 protected:
  // dir must be declared before path, because path is made from dir when the members are
  // initialised.
  test::temp_dir dir;
  std::string pack = build_kxi(snappy_pack());
  std::string path = dir.file("a.kxi");
  void SetUp() override { dir.write("a.kxi", pack); }
};

TEST_F(ImageFilePatch, EditKeyPointWrapsAt16Bits) {
  std::string bytes = pack;
  // keyx starts at 0 and keyy at 65535. Adding (-1, 2) wraps both in 16 bits, giving 65535 and 1,
  // and the bytes around them stay the same.
  test::put16(bytes, 14, 0);
  test::put16(bytes, 16, 65535);
  dir.write("a.kxi", bytes);
  EXPECT_EQ(pImageFile::editKeyPoint(path.c_str(), -1, 2), 0);
  const std::string out = dir.read("a.kxi");
  EXPECT_EQ(static_cast<uint8_t>(out[14]) | static_cast<uint8_t>(out[15]) << 8, 65535);
  EXPECT_EQ(static_cast<uint8_t>(out[16]) | static_cast<uint8_t>(out[17]) << 8, 1);
  EXPECT_EQ(out.substr(18), bytes.substr(18));
  EXPECT_EQ(out.substr(0, 14), bytes.substr(0, 14));
}

TEST_F(ImageFilePatch, EditSpeedStoresTheField) {
  // Speed is 32 bits at bytes 10 to 13. Loading the file again reads the whole value back, and
  // every byte from 14 on is unchanged.
  EXPECT_EQ(pImageFile::editSpeed(path.c_str(), 0x01020304), 0);
  pImageFile f;
  const std::string out = dir.read("a.kxi");
  ASSERT_TRUE(f.load(buffer_of(out)));
  EXPECT_EQ(f.speed, 0x01020304u);
  EXPECT_EQ(out.substr(14), pack.substr(14));
}

TEST_F(ImageFilePatch, OnlyPackFilesArePatched) {
  const struct {
    const char* what;
    std::string bytes;  // "" with missing: no file
    bool missing;
    const char* printed;
  } cases[] = {
      {"missing", "", true, "not exist"},
      {"png", test::write_png({1, 2, 3, 4}, 1, 1, 4), false, "is not a frame pack"},
      {"short pack", pack.substr(0, 53), false, "is not a frame pack"},
      {"empty", "", false, "is not a frame pack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = dir.file(std::string(c.what) + ".kxi");
    if (!c.missing) dir.write(std::string(c.what) + ".kxi", c.bytes);
    ::testing::internal::CaptureStdout();
    // Both patchers refuse with -1, print the path with the reason, and leave the file's bytes as
    // they were.
    EXPECT_EQ(pImageFile::editKeyPoint(p.c_str(), 1, 1), -1);
    EXPECT_EQ(pImageFile::editSpeed(p.c_str(), 9), -1);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("file " + p + " " + c.printed), std::string::npos) << printed;
    if (!c.missing) {
      EXPECT_EQ(dir.read(std::string(c.what) + ".kxi"), c.bytes);
    }
  }
}

// Files no pack can be: a device that never ends, a FIFO nobody writes to,
// a folder, and a pack header on more bytes than a header, a full frame
// table and the largest image the codecs accept as 32-bit pixels (a sparse
// file). Each is refused at once, left as it was.
TEST_F(ImageFilePatch, EndlessSpecialAndOversizedFilesAreRefused) {
  const std::string fifo = dir.file("fifo.kxi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.file("folder.kxi");
  std::filesystem::create_directory(folder);
  // Largest size a pack can have: the 54-byte header, a table of 255 entries and the largest image
  // at 4 bytes per pixel.
  const uint64_t limit = 54 + 20 * 255 + render::max_image_pixels * 4;
  const std::string huge = dir.file("huge.kxi");
  dir.write("huge.kxi", pack);
  // Extending the file with truncate makes it one byte over the limit without writing that many
  // bytes.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(limit + 1)), 0);
  const struct {
    std::string path;
    std::string printed;
  } cases[] = {
      {"/dev/zero", "is not a regular file"},
      {fifo, "is not a regular file"},
      {folder, "is not a regular file"},
      {huge, "is larger than " + std::to_string(limit) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(pImageFile::editSpeed(c.path.c_str(), 5), -1);
    EXPECT_EQ(pImageFile::editKeyPoint(c.path.c_str(), 1, 1), -1);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("file " + c.path + " " + c.printed), std::string::npos) << printed;
  }
  // The refused file keeps its size and its pack header.
  EXPECT_EQ(std::filesystem::file_size(huge), limit + 1);
  std::string head(pack.size(), '\0');
  FILE* f = std::fopen(huge.c_str(), "rb");
  ASSERT_TRUE(f);
  EXPECT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
  std::fclose(f);
  EXPECT_EQ(head, pack);
}

TEST_F(ImageFilePatch, AFailedWriteKeepsTheOldFile) {
  // Writes past 16 bytes fail (EFBIG instead of a signal): the new bytes
  // cannot be written, and the pack on disk stays as it was.
  struct rlimit old {};
  // The file size limit is set to 16 bytes. Because SIGXFSZ is ignored, writes past that return an
  // error instead of ending the process.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  test::log_capture log;
  const int result = pImageFile::editSpeed(path.c_str(), 99);
  // Restores the old limit and signal handler before any check, so that the reads and any later
  // tests are not cut short.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  // -2 marks a write failure, unlike the -1 given for files that are refused.
  EXPECT_EQ(result, -2);
  EXPECT_EQ(dir.read("a.kxi"), pack);
  EXPECT_TRUE(log.contains("could not be written"));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace zelko
