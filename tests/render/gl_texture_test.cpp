/*
 * Tests the GL texture and texture-data objects. A texture has no content until its first
 * successful update, and an update can write a sub-rectangle at an offset. Updates are refused for
 * data of another format and for rectangles that reach past the texture. During device loss an
 * update still reports success but does not restore the content. Data blocks are sized per format,
 * and 16-bit textures read back as rgba8. Every format is uploaded and then checked by drawing it
 * with the texture shader onto a target and reading the pixels back. Unsupported or unreadable
 * formats are refused without leaving a GL error.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gl_fixture.h"
#include "render/opengl/gl_texture.h"
#include "support/log_capture.h"

namespace zelko::render::test {
namespace {

using GlTextureTest = GlTest;

// A new texture gets a GL name at once, but is_content_lost stays true until an update succeeds.
TEST_F(GlTextureTest, ContentIsLostUntilTheFirstUpdate) {
  pPtr<pRenderTexture> t(host()->new_texture(2, 2, pf_rgba8));
  EXPECT_TRUE(t->is_content_lost());
  EXPECT_STREQ(t->className(), "gl_texture");
  EXPECT_NE(t->gl_name(), 0u);
  EXPECT_EQ(t->texture(), t.get());
  const uint32_t px[4] = {rgba(1, 2, 3), rgba(4, 5, 6), rgba(7, 8, 9), rgba(10, 11, 12)};
  // The arguments are the source data, a second argument left null in these tests, and the x and y
  // offsets of the destination.
  EXPECT_TRUE(t->update(data_of(2, 2, pf_rgba8, px, sizeof px).get(), nullptr, 0, 0));
  EXPECT_FALSE(t->is_content_lost());
  EXPECT_EQ(pixels(t.get()), std::vector<uint32_t>(px, px + 4));
}

TEST_F(GlTextureTest, SubRectangleUpdateReadsBack) {
  pPtr<pRenderTexture> t(host()->new_texture(4, 3, pf_rgba8));
  std::vector<uint32_t> base(12, rgba(0, 0, 0));
  ASSERT_TRUE(t->update(data_of(4, 3, pf_rgba8, base.data(), base.size() * 4).get(), nullptr, 0, 0));
  const uint32_t patch[4] = {rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255), rgba(9, 9, 9, 9)};
  // A 2x2 patch at (1,1) in a 4x3 texture covers the indices row*4+col, which are 5, 6, 9 and 10.
  ASSERT_TRUE(t->update(data_of(2, 2, pf_rgba8, patch, sizeof patch).get(), nullptr, 1, 1));
  auto px = pixels(t.get());
  std::vector<uint32_t> want = base;
  want[1 * 4 + 1] = patch[0];
  want[1 * 4 + 2] = patch[1];
  want[2 * 4 + 1] = patch[2];
  want[2 * 4 + 2] = patch[3];
  EXPECT_EQ(px, want);
  // Outside the texture: GL refuses, the update fails and nothing is pending.
  EXPECT_FALSE(t->update(data_of(2, 2, pf_rgba8, patch, sizeof patch).get(), nullptr, 3, 2));
  EXPECT_TRUE(gl_check_error("after refused update"));
}

TEST_F(GlTextureTest, UpdateRefusesDataOfAnotherFormat) {
  pPtr<pRenderTexture> t(host()->new_texture(4, 4, pf_rgba8));
  pPtr<pTextureData> small(host()->new_texture_data(4, 4, pf_a8));
  zelko::test::log_capture logs;
  // Data in a8 for an rgba8 texture is refused with a log, and null data is refused as well;
  // neither refusal clears content-lost.
  EXPECT_FALSE(t->update(small.get(), nullptr, 0, 0));
  EXPECT_TRUE(logs.contains("does not match texture format"));
  EXPECT_FALSE(t->update(nullptr, nullptr, 0, 0));
  EXPECT_TRUE(t->is_content_lost());
}

TEST_F(GlTextureTest, UpdateWhileTheDeviceIsLostKeepsTheContentLost) {
  pPtr<pRenderTexture> t(host()->new_texture(2, 2, pf_rgba8));
  pPtr<pTextureData> d(host()->new_texture_data(2, 2, pf_rgba8));
  ASSERT_TRUE(t->update(d.get(), nullptr, 0, 0));
  host()->release_device();
  // While the device is lost, update returns true but leaves the content lost, and read_back gives
  // null.
  EXPECT_TRUE(t->update(d.get(), nullptr, 0, 0));
  EXPECT_TRUE(t->is_content_lost());
  EXPECT_EQ(t->read_back(), nullptr);
  ASSERT_TRUE(host()->init());
  // init does not bring the content back; only the next update does.
  EXPECT_TRUE(t->is_content_lost());
  EXPECT_TRUE(t->update(d.get(), nullptr, 0, 0));
  EXPECT_FALSE(t->is_content_lost());
}

TEST_F(GlTextureTest, DataSizesAndLockPitches) {
  struct size_case {
    int w, h, format;
    float byte_size;
    int pitch;
  } cases[] = {
      {4, 4, pf_dxt5, 16, 16}, {5, 5, pf_dxt1, 32, 16}, {5, 5, pf_dxt5, 64, 32},
      {3, 2, pf_rgb, 24, 12},  {3, 2, pf_rgba8, 24, 12}, {3, 2, pf_rgba4444, 12, 6},
      {3, 2, pf_rgb565, 12, 6}, {3, 2, pf_a8, 6, 3},
  };
  // DXT1 5x5 rounds up to 2x2 blocks of 8 bytes, giving 32 bytes with a pitch of 2*8 = 16; DXT5
  // uses 16-byte blocks, giving 64 and 32. The rgb format takes 4 bytes per pixel, the same as
  // rgba8, so 3x2 gives 24 with a pitch of 12.
  for (const auto& c : cases) {
    pPtr<pTextureData> d(host()->new_texture_data(c.w, c.h, c.format));
    auto* src = static_cast<gl_texture_source*>(d.get());
    lock_record rec;
    ASSERT_TRUE(d->lock(&rec)) << c.format;
    EXPECT_EQ(src->byte_size(), c.byte_size) << c.format;
    EXPECT_EQ(rec.pitch, c.pitch) << c.format;
    EXPECT_EQ(d->width(), static_cast<float>(c.w));
    EXPECT_EQ(d->format(), c.format);
    // Zero-filled.
    const uint8_t* b = static_cast<const uint8_t*>(rec.bits);
    // A freshly locked block is all zero.
    for (int i = 0; i < src->byte_size(); ++i) ASSERT_EQ(b[i], 0);
  }
  EXPECT_EQ(imageByteSize(8, 8, 1, pf_pvrtc2), 32u);
  EXPECT_EQ(imageByteSize(4, 4, 1, pf_pvrtc4), 32u);
  // No block for a size that cannot exist.
  for (auto [w, h] : {std::pair{0, 4}, {-3, 4}, {70000, 70000}}) {
    pPtr<pTextureData> bad(host()->new_texture_data(w, h, pf_rgba8));
    lock_record rec;
    EXPECT_FALSE(bad->lock(&rec)) << w << "x" << h;
  }
}

TEST_F(GlTextureTest, SixteenBitReadBackIsRgba8OfTheRightSize) {
  // 4444: R top nibble. 565: R top five bits.
  const uint16_t c4444[2] = {0xF00F, 0x0F0F};
  // In 565, 0xF800 sets all five red bits and 0x07E0 sets all six green bits, each expanding to
  // 255.
  const uint16_t c565[2] = {0xF800, 0x07E0};
  struct case16 {
    int format;
    const uint16_t* px;
    uint32_t want[2];
  } cases[] = {
      {pf_rgba4444, c4444, {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255)}},
      {pf_rgb565, c565, {rgba(255, 0, 0), rgba(0, 255, 0)}},
  };
  for (const auto& c : cases) {
    pPtr<pRenderTexture> t(host()->new_texture(2, 1, c.format));
    ASSERT_TRUE(t->update(data_of(2, 1, c.format, c.px, 4).get(), nullptr, 0, 0)) << c.format;
    pPtr<pTextureData> back = t->read_back();
    ASSERT_TRUE(back) << c.format;
    EXPECT_EQ(back->format(), pf_rgba8);
    // A 2x1 rgba8 read-back holds 2*4 = 8 bytes.
    EXPECT_EQ(static_cast<gl_texture_source*>(back.get())->byte_size(), 8);
    auto px = pixels(t.get());
    EXPECT_EQ(px, std::vector<uint32_t>(c.want, c.want + 2)) << c.format;
  }
}

// Every format that GL ES 2 can sample here uploads: drawn onto a target
// and read back from it.
TEST_F(GlTextureTest, EveryPixelFormatUploads) {
  // DXT blocks: colour0 = red (565 0xF800), colour1 = blue (0x001F), all
  // indices 0: the whole 4x4 block is red. DXT5 adds an alpha block of 255.
  const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  const uint8_t dxt5[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  // A 4x4 texture has 16 pixels, so the rgb and rgba8 sources need 16*4 = 64 bytes, and the 16-bit
  // sources need 16*2 = 32.
  std::vector<uint8_t> rgbx(64), rgba8(64), a8(16, 255);
  std::vector<uint16_t> c4444(16, 0xF00F), c565(16, 0xF800);
  for (int i = 0; i < 16; ++i) {
    rgbx[i * 4] = 255;
    rgbx[i * 4 + 3] = 7;  // ignored
    rgba8[i * 4] = 255;
    rgba8[i * 4 + 3] = 255;
  }
  struct fmt_case {
    int format;
    const void* bytes;
    size_t size;
    uint32_t want;
  } cases[] = {
      {pf_rgb, rgbx.data(), rgbx.size(), rgba(255, 0, 0)},
      {pf_rgba8, rgba8.data(), rgba8.size(), rgba(255, 0, 0)},
      {pf_rgba4444, c4444.data(), 32, rgba(255, 0, 0)},
      {pf_rgb565, c565.data(), 32, rgba(255, 0, 0)},
      {pf_a8, a8.data(), a8.size(), rgba(0, 0, 0)},  // alpha 255, colour 0
      {pf_dxt1, dxt1, sizeof dxt1, rgba(255, 0, 0)},
      {pf_dxt5, dxt5, sizeof dxt5, rgba(255, 0, 0)},
  };
  auto t = target(4, 4);
  auto e = effect(k_texture_shader);
  auto m = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  m->set_blend(1, 0);  // GL_ONE, GL_ZERO: the texel as it is
  for (const auto& c : cases) {
    pPtr<pRenderTexture> tex(host()->new_texture(4, 4, c.format));
    ASSERT_TRUE(tex->update(data_of(4, 4, c.format, c.bytes, c.size).get(), nullptr, 0, 0))
        << c.format;
    EXPECT_FALSE(tex->is_content_lost());
    // The green clear makes any pixel the draw leaves untouched fail the check.
    t->clear(0xFF00FF00);
    use(t.get(), e.get());
    e->setParam(hash_string("sampler0"), tex.get(), 0);
    t->render_mesh(m.get());
    // ASSERT stops at the first wrong pixel, so a failing format reports once.
    for (uint32_t p : pixels(t.get())) ASSERT_EQ(p, c.want) << "format " << c.format;
  }
}

TEST_F(GlTextureTest, PvrtcWithoutDeviceSupportFailsCleanly) {
  if (host()->has_extension("GL_IMG_texture_compression_pvrtc")) GTEST_SKIP() << "device has PVRTC";
  zelko::test::log_capture logs;
  for (int format : {pf_pvrtc2, pf_pvrtc4}) {
    pPtr<pRenderTexture> t(host()->new_texture(8, 8, format));
    // An unsupported format gets no GL name, and its update fails while the content stays lost.
    EXPECT_EQ(t->gl_name(), 0u);
    pPtr<pTextureData> d(host()->new_texture_data(8, 8, format));
    EXPECT_FALSE(t->update(d.get(), nullptr, 0, 0));
    EXPECT_TRUE(t->is_content_lost());
  }
  // The test expects a "not supported" log, no "failed:" log and no pending GL error.
  EXPECT_TRUE(logs.contains("not supported by this device"));
  EXPECT_FALSE(logs.contains("failed:"));
  EXPECT_TRUE(gl_check_error("after PVRTC"));
}

TEST_F(GlTextureTest, AlphaAndCompressedTexturesCannotBeReadBack) {
  // Textures in a8 and DXT5 give no read-back data and leave no GL error.
  for (int format : {pf_a8, pf_dxt5}) {
    pPtr<pRenderTexture> t(host()->new_texture(4, 4, format));
    EXPECT_EQ(t->read_back(), nullptr) << format;
  }
  EXPECT_TRUE(gl_check_error("after read_back"));
}

}  // namespace
}  // namespace zelko::render::test
