#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "render/font.h"
#include "render/font_mgr.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zelko::render::test {
namespace {

const char k_dejavu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char k_droid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// "Droid" is a Latin face without CJK; "Heiti" has CJK and is the fallback.
class FontTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    mgr_ = std::make_unique<pFontMgr>(host());
    ASSERT_TRUE(mgr_->addFace("Droid", k_dejavu, 0));
    ASSERT_TRUE(mgr_->addFace("Heiti", k_droid, 0));
  }
  void TearDown() override {
    mgr_.reset();
    GlTest::TearDown();
  }
  pFont* font(const char* name, int size, int style = 0) {
    return dynamic_cast<pFont*>(mgr_->getFont(name, size, style));
  }
  // The atlas bytes of the rectangle a UV names.
  std::vector<uint8_t> atlas_bytes(const float* uv) {
    pTextureData* atlas = pFont::getAtlasData();
    lock_record rec;
    EXPECT_TRUE(atlas->lock(&rec));
    int x0 = static_cast<int>(std::lround(uv[0] * 512)), y0 = static_cast<int>(std::lround(uv[1] * 1024));
    int x1 = static_cast<int>(std::lround(uv[2] * 512)), y1 = static_cast<int>(std::lround(uv[3] * 1024));
    std::vector<uint8_t> out;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) out.push_back(static_cast<uint8_t*>(rec.bits)[y * rec.pitch + x]);
    atlas->unlock();
    return out;
  }
  std::unique_ptr<pFontMgr> mgr_;
};

TEST_F(FontTest, FontsAreMadeOncePerNameSizeAndStyle) {
  pFont* a = font("Droid", 24);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(font("Droid", 24), a);
  EXPECT_NE(font("Droid", 24, 1), a);
  EXPECT_NE(font("Droid", 25), a);
  EXPECT_EQ(a->name, "Droid");
  EXPECT_EQ(a->size, 24);
  EXPECT_GT(a->ascent, 0);
  EXPECT_GT(a->lineHeight, a->ascent);
  EXPECT_TRUE(a->outlineOnly());
  EXPECT_FALSE(font("song", 24)->outlineOnly());
  char key[64];
  std::snprintf(key, sizeof key, "%s-%d-%d", "Droid", 24, 0);
  EXPECT_EQ(a->fontId(), hash_string(key) >> 16);
}

TEST_F(FontTest, UnknownNameDrawsFromTheFirstFaceInNameOrder) {
  pFont* other = font("NoSuchFace", 20);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->name, "NoSuchFace");
  auto* g = other->getGlyph('A', false);
  auto* d = font("Droid", 20)->getGlyph('A', false);
  EXPECT_EQ(g->width, d->width);
  EXPECT_EQ(g->advance, d->advance);
  EXPECT_EQ(g->bearingY, d->bearingY);
}

TEST_F(FontTest, NoFacesNoFont) {
  mgr_.reset();
  mgr_ = std::make_unique<pFontMgr>(host());
  EXPECT_EQ(mgr_->getFont("Droid", 12, 0), nullptr);
  zelko::test::log_capture logs;
  EXPECT_FALSE(mgr_->addFace("Bad", "/nonexistent/font.ttf", 3));
  EXPECT_TRUE(logs.contains("FT_New_Memory_Face failed"));
  EXPECT_TRUE(logs.contains("Bad(/nonexistent/font.ttf)"));
}

// A face file with bitmaps of fixed sizes only (here an 8-pixel BDF font
// under the name "Droid") cannot be sized for texts: it is refused with one
// line naming it, and "Droid" keeps drawing from the face it had.
TEST_F(FontTest, AFaceWithoutOutlinesIsRefusedAndTheNameKeepsItsFace) {
  std::string bdf =
      "STARTFONT 2.1\nFONT -test-fixed-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
      "FONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 4\nFONT_ASCENT 8\nFONT_DESCENT 0\n"
      "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS 1\n"
      "STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n";
  for (int i = 0; i < 8; ++i) bdf += "FF\n";
  bdf += "ENDCHAR\nENDFONT\n";
  zelko::test::temp_dir dir;
  dir.write("fixed.ttf", bdf);
  zelko::test::log_capture logs;
  EXPECT_FALSE(mgr_->addFace("Droid", dir.file("fixed.ttf").c_str(), 0));
  EXPECT_EQ(logs.messages("font"),
            std::vector<std::string>{"Droid(" + dir.file("fixed.ttf") +
                                     "): no outlines, only bitmaps of fixed sizes: the face is not registered"});
  pFont* f = font("Droid", 20);
  ASSERT_NE(f, nullptr);
  pFontBase::glyph* g = f->getGlyph('A', true);
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->width, 0);
  EXPECT_FALSE(logs.contains("set font size error"));
}

TEST_F(FontTest, LayoutMetricsWithoutPixels) {
  pFont* f = font("Droid", 32);
  auto* g = f->getGlyph('H', false);
  EXPECT_EQ(g->code, 'H');
  EXPECT_GT(g->width, 10);
  EXPECT_EQ(g->cellHeight, g->height);
  EXPECT_FALSE(g->bitmap);
  EXPECT_EQ(f->getGlyphUV('H'), nullptr);
  EXPECT_EQ(g->key, static_cast<int32_t>(f->fontId() | 'H' << 16));
  EXPECT_EQ(f->getAdvance(g), std::max(g->advance, g->width));
  g->xadvance = 77;
  EXPECT_EQ(f->getAdvance(g), 77);
  // Emboldening widens the box by the style.
  auto* bold = font("Droid", 32, 2)->getGlyph('H', false);
  EXPECT_EQ(bold->width, g->width + 2);
  EXPECT_EQ(bold->advance, g->advance);
}

TEST_F(FontTest, SpaceHasNoPixelsAndIsNeverLoadedAgain) {
  pFont* f = font("Droid", 24);
  auto* g = f->getGlyph(' ', true);
  EXPECT_EQ(g->key, -1);
  EXPECT_EQ(f->getGlyphUV(' '), nullptr);
  EXPECT_GT(g->advance, 0);
  g->advance = 99;  // a second render request returns the record as it is
  EXPECT_EQ(f->getGlyph(' ', true)->advance, 99);
}

TEST_F(FontTest, ShelfPacking) {
  pFont* f = font("Droid", 30);
  auto* a = f->getGlyph('M', true);
  const float* uv = f->getGlyphUV('M');
  ASSERT_NE(uv, nullptr);
  float w = a->bitmapWidth, h = a->bitmapHeight;
  EXPECT_EQ(static_cast<int>(w) % 4, 0);
  EXPECT_EQ(static_cast<int>(h) % 4, 0);
  EXPECT_FALSE(a->bitmap);  // dropped once packed
  EXPECT_FLOAT_EQ(uv[0], 1.0f / 512);
  EXPECT_FLOAT_EQ(uv[1], 1.0f / 1024);
  EXPECT_FLOAT_EQ(uv[2], (1 + w) / 512);
  EXPECT_FLOAT_EQ(uv[3], (1 + h) / 1024);
  // The next glyph follows with a one-pixel gap.
  f->getGlyph('W', true);
  const float* uv2 = f->getGlyphUV('W');
  ASSERT_NE(uv2, nullptr);
  EXPECT_FLOAT_EQ(uv2[0], (1 + w + 1) / 512);
  EXPECT_FLOAT_EQ(uv2[1], 1.0f / 1024);

  // Fill the first shelf: the glyph that does not fit starts a new shelf at
  // x 1, below the tallest glyph of the first.
  pFont* big = font("Droid", 90);
  float tallest = h;
  uint16_t code = 'A';
  const float* last = nullptr;
  for (; code <= 'Z'; ++code) {
    auto* g = big->getGlyph(code, true);
    last = big->getGlyphUV(code);
    ASSERT_NE(last, nullptr) << char(code);
    if (last[1] > 1.0f / 1024) break;
    tallest = std::max(tallest, g->bitmapHeight);
  }
  ASSERT_LE(code, 'Z');
  EXPECT_FLOAT_EQ(last[0], 1.0f / 512);
  EXPECT_FLOAT_EQ(last[1], (1 + tallest + 1) / 1024);
}

TEST_F(FontTest, AtlasBytesEqualADirectFreeTypeRender) {
  pFont* f = font("Droid", 28);
  auto* g = f->getGlyph('g', true);
  const float* uv = f->getGlyphUV('g');
  ASSERT_NE(uv, nullptr);
  std::vector<uint8_t> packed = atlas_bytes(uv);
  int padW = static_cast<int>(g->bitmapWidth), padH = static_cast<int>(g->bitmapHeight);
  ASSERT_EQ(packed.size(), static_cast<size_t>(padW * padH));

  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, k_dejavu, 0, &face), 0);
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  FT_Set_Pixel_Sizes(face, 0, 28);
  ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 'g'), FT_LOAD_NO_BITMAP), 0);
  ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  std::vector<uint8_t> direct(static_cast<size_t>(padW * padH), 0);
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c) direct[r * padW + c] = bm.buffer[r * bm.pitch + c];
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  EXPECT_EQ(packed, direct);
  size_t lit = 0;
  for (uint8_t b : packed) lit += b != 0;
  EXPECT_GT(lit, packed.size() / 8);

  // The texture takes the atlas on the next draw.
  pPtr<pRenderTexture> tex = f->getTexture();
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 512);
  EXPECT_EQ(tex->height(), 1024);
  EXPECT_EQ(tex->format(), pf_a8);
  EXPECT_FALSE(tex->is_content_lost());
}

TEST_F(FontTest, MissingCharactersComeFromHeiti) {
  pFont* latin = font("Droid", 24);
  const uint16_t zhong = 0x4E2D;
  auto* g = latin->getGlyph(zhong, true);
  auto* h = font("Heiti", 24)->getGlyph(zhong, false);
  EXPECT_GT(g->width, 10);
  EXPECT_EQ(g->width, h->width);
  EXPECT_EQ(g->advance, h->advance);
  // Placed under the asking font's key.
  EXPECT_NE(latin->getGlyphUV(zhong), nullptr);
  EXPECT_EQ(font("Heiti", 24)->getGlyphUV(zhong), nullptr);
}

TEST_F(FontTest, OverflowClearsTheAtlasOncePerFrame) {
  pFont* f = font("Droid", 200);
  int before = pFont::getAtlasClearCount();
  zelko::test::log_capture logs;
  uint16_t code = 'A';
  for (; code <= 'Z'; ++code) {
    f->getGlyph(code, true);
    if (pFont::getAtlasClearCount() != before) break;
    ASSERT_NE(f->getGlyphUV(code), nullptr) << char(code);
  }
  ASSERT_LE(code, 'Z') << "the atlas never filled";
  EXPECT_EQ(pFont::getAtlasClearCount(), before + 1);
  EXPECT_TRUE(logs.contains("font texture overflow"));
  // Every place is void, the overflowing glyph waits for its next request.
  EXPECT_EQ(f->getGlyphUV('A'), nullptr);
  EXPECT_EQ(f->getGlyphUV(code), nullptr);
  f->getGlyph(code, true);
  const float* uv = f->getGlyphUV(code);
  ASSERT_NE(uv, nullptr);
  EXPECT_FLOAT_EQ(uv[0], 1.0f / 512);
  EXPECT_FLOAT_EQ(uv[1], 1.0f / 1024);

  // A text that needs more than the atlas: within one frame the atlas is not
  // cleared a second time, the rest waits (no endless restart).
  // The overflow is logged with the clear, not again for every glyph that
  // waits: such a text asks for them in every frame.
  auto overflows = [&logs] {
    int n = 0;
    for (const auto& line : logs.messages("font"))
      if (line == "font texture overflow") ++n;
    return n;
  };
  for (uint16_t c = 'A'; c <= 'Z'; ++c) f->getGlyph(c, true);
  for (uint16_t c = 'a'; c <= 'z'; ++c) f->getGlyph(c, true);
  EXPECT_EQ(pFont::getAtlasClearCount(), before + 1);
  EXPECT_EQ(overflows(), 1);
  // After the frame's upload the next overflow may clear again.
  f->getTexture();
  for (uint16_t c = 'a'; c <= 'z'; ++c) f->getGlyph(c, true);
  EXPECT_EQ(pFont::getAtlasClearCount(), before + 2);
  EXPECT_EQ(overflows(), 2);
}

TEST_F(FontTest, GlyphsLargerThanTheAtlasAreRefused) {
  for (int size : {600, 2000}) {
    pFont* f = font("Droid", size);
    zelko::test::log_capture logs;
    auto* g = f->getGlyph('W', true);
    EXPECT_EQ(g->key, -1) << size;
    EXPECT_EQ(f->getGlyphUV('W'), nullptr);
    EXPECT_TRUE(logs.contains("does not fit the 512x1024 atlas")) << size;
    // Metrics stay for layout.
    EXPECT_GT(g->advance, 0);
  }
  // Tall but narrow still fits.
  pFont* f = font("Droid", 400);
  f->getGlyph('l', true);
  EXPECT_NE(f->getGlyphUV('l'), nullptr);
}

TEST_F(FontTest, ReleaseAtlasLeavesFontsWithoutPixels) {
  pFont* f = font("Droid", 20);
  f->getGlyph('x', true);
  EXPECT_NE(f->getGlyphUV('x'), nullptr);
  pFont::releaseAtlas();
  EXPECT_EQ(f->getGlyphUV('x'), nullptr);
  EXPECT_EQ(pFont::getAtlasData(), nullptr);
  EXPECT_FALSE(f->getTexture());
  f->getGlyph('y', true);  // nothing to pack into, no crash
  EXPECT_EQ(f->getGlyphUV('y'), nullptr);
}

}  // namespace
}  // namespace zelko::render::test
