// Image and bitmap fonts registered through the font manager: digit strips,
// JSON glyph tables and BMFont-style descriptions over real files, their
// textures loaded by the loader and uploaded on headless GL.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/codec/ddscodec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/io/loader.h"
#include "foundation/io/path_cache.h"
#include "gl_fixture.h"
#include "render/bmp_font2.h"
#include "render/font_mgr.h"
#include "render/img_font.h"
#include "support/hand_back.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"
#include "world/texture.h"

namespace zelko::render {
namespace {

// The world's texture behind a font's image.
world::pTexture* as_texture(const pPtr<pFrameImage>& image) { return static_cast<world::pTexture*>(image.get()); }

// A glyph's integer metrics, in the order of the record.
struct metrics {
  // The fields follow the order of the glyph record, so a brace list reads like a record.
  int advance, width, height, cellHeight, bearingX, bearingY, xadvance;
};

// ASSERT_NE returns only from this helper on a null glyph; the calling test goes on, with the
// failure already recorded.
void expect_metrics(const pFontBase::glyph* g, const metrics& m) {
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->advance, m.advance);
  EXPECT_EQ(g->width, m.width);
  EXPECT_EQ(g->height, m.height);
  EXPECT_EQ(g->cellHeight, m.cellHeight);
  EXPECT_EQ(g->bearingX, m.bearingX);
  EXPECT_EQ(g->bearingY, m.bearingY);
  EXPECT_EQ(g->xadvance, m.xadvance);
}

class ImageFontTest : public test::GlTest {
 protected:
  // The codecs and the render server are set before any font is registered, because registration
  // loads textures. The path cache is cleared so that no mount from an earlier test resolves
  // "font:". TearDown undoes these steps in reverse order, and the manager goes first so its fonts
  // are released before the textures are cleared.
  void SetUp() override {
    GlTest::SetUp();
    freeimage_codec::registerCodecs();
    dds_codec::registerCodec();
    engine_context().setRenderServer(host());
    io::path_cache_clear();
    files = new io::pIOServer();
    // Every "font:..." path in these tests resolves into the temporary directory through this
    // mount.
    files->mount("font", dir.path().c_str());
    al_init(2);
    mgr = std::make_unique<pFontMgr>(host());
    // The strip is 40 px wide, so each of the ten digits gets a cell one tenth wide, 4 px.
    dir.write("digits.png", zelko::test::write_png(zelko::test::pattern_rgba(40, 8), 40, 8, 4));
    dir.write("sheet.png", zelko::test::write_png(zelko::test::pattern_rgba(16, 16), 16, 16, 4));
  }
  void TearDown() override {
    mgr.reset();
    al_exit();
    world::pTexture::clear();
    engine_context().setRenderServer(nullptr);
    files = nullptr;
    io::path_cache_clear();
    dds_codec::unregisterCodec();
    freeimage_codec::unregisterCodecs();
    GlTest::TearDown();
  }

  // Runs the loader's hand-back until the texture's load came back (bounded).
  static bool settle(world::pTexture* t) {
    // Returns false for a null texture, or when the load has not come back within 60 seconds.
    return t && zelko::test::hand_back_until([t] { return !t->isPending(); }, std::chrono::seconds(60));
  }

  // Runs fn and returns what it printed on standard output.
  template <class F>
  static std::string printed(F fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
  }

  static void expect_uv(const float* uv, float u0, float v0, float u1, float v1) {
    ASSERT_NE(uv, nullptr);
    EXPECT_FLOAT_EQ(uv[0], u0);
    EXPECT_FLOAT_EQ(uv[1], v0);
    EXPECT_FLOAT_EQ(uv[2], u1);
    EXPECT_FLOAT_EQ(uv[3], v1);
  }

  zelko::test::temp_dir dir;
  pPtr<io::pIOServer> files;
  std::unique_ptr<pFontMgr> mgr;
};

TEST_F(ImageFontTest, ADigitStripAnswersEverySizeAndStyle) {
  // Only the low 16 bits of the third argument become the size, 20, as checked below. The 14 and
  // 22 become every glyph's width and height.
  ASSERT_TRUE(mgr->addImgFace("num", "font:digits.png", 20 | 0x30000, 14, 22));
  // An image face holds one font, and every size and style asked for returns that same object.
  pFontBase* font = mgr->getFont("num", 40, 3);
  auto* img = dynamic_cast<pImgFont*>(font);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(mgr->getFont("num", 12, 0), font);
  EXPECT_EQ(img->size, 20);  // the low 16 bits
  EXPECT_EQ(img->lineHeight, 20);
  EXPECT_EQ(img->ascent, 0);

  pFontBase::glyph* g = font->getGlyph('7', true);
  EXPECT_EQ(g->width, 14);
  EXPECT_EQ(g->height, 22);
  EXPECT_EQ(g->cellHeight, 22);
  EXPECT_EQ(g->advance, 16);
  EXPECT_EQ(font->getAdvance(g), 16);
  // The key packs the size with the code: 20 | ('7' = 55) << 16 = 3604500.
  EXPECT_EQ(g->key, 20 | '7' << 16);
  // '7' is the eighth cell, so u runs from 7/10 to 8/10 and v covers the whole height.
  expect_uv(font->getGlyphUV('7'), 0.7f, 0, 0.8f, 1);
  EXPECT_EQ(font->getGlyphUV('0'), nullptr);  // no UV before the glyph is asked for
  font->getGlyph('0', false);
  expect_uv(font->getGlyphUV('0'), 0, 0, 0.1f, 1);

  // The new advance applies both to '7', which was made earlier, and to '3', which is made
  // afterwards.
  font->setAdvance(12);
  EXPECT_EQ(font->getGlyph('7', false)->advance, 12);
  EXPECT_EQ(font->getGlyph('3', false)->advance, 12);

  zelko::test::log_capture log;
  // A code that is not a digit is logged under the "font|" tag with its decimal code, and it gets
  // no UV.
  font->getGlyph('A', true);
  EXPECT_EQ(font->getGlyphUV('A'), nullptr);
  EXPECT_TRUE(log.contains("font|"));
  EXPECT_TRUE(log.contains("unkown image ch: 65"));
}

TEST_F(ImageFontTest, TheTextureLoadsOnFirstRequest) {
  ASSERT_TRUE(mgr->addImgFace("num", "font:digits.png", 20, 14, 22));
  pFontBase* font = mgr->getFont("num", 20, 0);
  auto* img = static_cast<pImgFont*>(font);
  // The first request starts the load, and the answer stays null until the loader hands the
  // texture back.
  EXPECT_EQ(font->getTexture(), nullptr);  // still loading
  ASSERT_TRUE(settle(as_texture(img->texture)));
  pPtr<pRenderTexture> tex = font->getTexture();
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 40);
  EXPECT_EQ(tex->height(), 8);

  // An unloaded image starts loading again and answers null meanwhile.
  as_texture(img->texture)->unload();
  EXPECT_EQ(font->getTexture(), nullptr);
  EXPECT_TRUE(as_texture(img->texture)->isPending());
  ASSERT_TRUE(settle(as_texture(img->texture)));
  EXPECT_TRUE(font->getTexture());
}

TEST_F(ImageFontTest, RegistrationMessagesAndRefusals) {
  // Both files exist, so each registration below is refused only for the reason its case names.
  dir.write("table.json", R"({"65": {"w": 10, "h": 12, "x": 0, "y": 0, "xadvance": 11, "offsetx": 1, "offsety": 2}})");
  dir.write("bm.json", R"({"info": {"size": 24}, "common": {"lineHeight": 30, "base": 20, "scaleW": 16,
    "scaleH": 16}, "pages": ["sheet.png"], "chars": []})");
  ASSERT_TRUE(mgr->addImgFace("a", "font:digits.png", 20, 14, 22));
  ASSERT_TRUE(mgr->addBmpFace("b", "font:sheet.png", "font:table.json", 20));
  ASSERT_TRUE(mgr->addBmpFace2("c", "font:bm.json"));
  // Kept so the test can check, after the refusals, that a refused duplicate did not replace this
  // font.
  pFontBase* first = mgr->getFont("a", 1, 0);

  struct refusal {
    const char* what;
    std::function<bool()> call;
    std::string message;
  } cases[] = {
      {"image font twice", [&] { return mgr->addImgFace("a", "font:sheet.png", 30, 1, 1); },
       "font: already added, a, font:sheet.png, 30\n"},
      {"image font without texture", [&] { return mgr->addImgFace("x", "font:none.png", 30, 1, 1); },
       "texture:font:none.png not exist\nfont: load texture fail, x, font:none.png, 30\n"},
      {"glyph-table font twice", [&] { return mgr->addBmpFace("b", "font:sheet.png", "font:table.json", 9); },
       "font: already added, b, font:sheet.png, font:table.json, 9\n"},
      {"glyph-table font without texture",
       [&] { return mgr->addBmpFace("y", "font:none.png", "font:table.json", 9); },
       "texture:font:none.png not exist\nfont: load texture fail, y, font:none.png, 9\n"},
      {"glyph-table font without table",
       [&] { return mgr->addBmpFace("y", "font:sheet.png", "font:none.json", 9); },
       "font: load glyph table fail, y, font:none.json\n"},
      {"BMFont twice", [&] { return mgr->addBmpFace2("c", "font:bm.json"); }, "font: already added, c, font:bm.json\n"},
      {"BMFont file missing", [&] { return mgr->addBmpFace2("z", "font:none.json"); }, ""},
      {"a name used by another kind", [&] { return mgr->addBmpFace2("a", "font:bm.json"); },
       "font: already added, a, font:bm.json\n"},
  };
  // result starts true, so only a false return passes. The printed text must match exactly, empty
  // text included.
  for (refusal& r : cases) {
    SCOPED_TRACE(r.what);
    bool result = true;
    EXPECT_EQ(printed([&] { result = r.call(); }), r.message);
    EXPECT_FALSE(result);
  }
  // Names are shared by all three kinds of face, so the BMFont refused under "a" did not replace
  // the image font.
  EXPECT_EQ(mgr->getFont("a", 1, 0), first);  // the first font stays
  EXPECT_EQ(mgr->getFont("z", 1, 0), nullptr);  // nothing registered: no faces either
}

TEST_F(ImageFontTest, AFontFileCutShortIsRegisteredWithOneLineNamingIt) {
  const std::string glyph_a = R"("65": {"w": 10, "h": 12, "x": 0, "y": 0, "xadvance": 11, "offsetx": 1, "offsety": 2})";
  const std::string bm_head = R"({"info": {"size": 24}, "common": {"lineHeight": 30, "base": 20, "scaleW": 16,)"
                              R"( "scaleH": 16}, "pages": ["sheet.png"], "chars": [)"
                              "\n" R"({"id": 65, "x": 1, "y": 1, "width": 2, "height": 2},)";
  dir.write("whole.json", "{" + glyph_a + "}");
  // The text stops inside the second member's name-value pair. The first glyph, 'A', is complete.
  dir.write("cut.json", "{" + glyph_a + ",\n \"66\": {\"w\": 7, \"h\"");
  dir.write("bm_whole.json", bm_head + "\n" + R"({"id": 66, "x": 4}]})");
  // The last char entry is left open, so the reader stops after the complete entry for id 65.
  dir.write("bm_cut.json", bm_head + "\n" + R"({"id": 66, "x": 4)");
  struct row {
    const char* what;
    std::function<bool()> call;
    const char* font;
    std::vector<std::string> lines;
  } rows[] = {
      {"a whole glyph table", [&] { return mgr->addBmpFace("t1", "font:sheet.png", "font:whole.json", 20); }, "t1", {}},
      {"a glyph table cut in its last glyph",
       [&] { return mgr->addBmpFace("t2", "font:sheet.png", "font:cut.json", 20); },
       "t2",
       {"font:cut.json:2:20: Missing ':' after object member name (the glyph table is read up to there)"}},
      {"a whole BMFont description", [&] { return mgr->addBmpFace2("b1", "font:bm_whole.json"); }, "b1", {}},
      {"a BMFont description cut in its chars",
       [&] { return mgr->addBmpFace2("b2", "font:bm_cut.json"); },
       "b2",
       {"font:bm_cut.json:3:18: Missing ',' or '}' in object declaration (the BMFont description is read up to "
        "there)"}},
  };
  for (row& r : rows) {
    SCOPED_TRACE(r.what);
    zelko::test::log_capture log;
    // A cut file is still registered; the only difference from a whole file is the single "font"
    // log line giving line and column.
    EXPECT_TRUE(r.call());
    EXPECT_EQ(log.messages("font"), r.lines);
    // What was read above the cut still draws.
    pFontBase* font = mgr->getFont(r.font, 20, 0);
    ASSERT_NE(font, nullptr);
    testing::internal::CaptureStdout();  // the BMFont trace
    // Glyph 'A' lies before the cut in every file, so it must have been read.
    EXPECT_GT(font->getGlyph('A', false)->width, 0);
    testing::internal::GetCapturedStdout();
  }
}

TEST_F(ImageFontTest, AGlyphTableScalesToItsTargetSize) {
  dir.write("table.json", R"({
    "65": {"w": 10, "h": 20, "x": 30, "y": 10, "xadvance": 11, "offsetx": 3, "offsety": 5},
    "66": {"w": 7, "h": 9, "x": 0, "y": 0, "xadvance": 5, "offsetx": -3, "offsety": -1}})");
  // The table's metrics are given at size 20, and a getFont size of 50 does not change the target
  // size.
  ASSERT_TRUE(mgr->addBmpFace("tbl", "font:sheet.png", "font:table.json", 20));
  auto* font = dynamic_cast<pBmpFont*>(mgr->getFont("tbl", 50, 1));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->ascent, 6);
  EXPECT_EQ(font->targetSize, 20);

  pFontBase::glyph* a = font->getGlyph('A', false);
  // The width is the table's xadvance, 11, while w, 10, only gives the bitmap and UV width.
  EXPECT_EQ(a->width, 11);
  EXPECT_EQ(a->advance, 11);
  EXPECT_EQ(a->height, 20);
  EXPECT_EQ(a->bearingX, 3);
  // bearingY is offsety negated: 5 becomes -5.
  EXPECT_EQ(a->bearingY, -5);
  // UVs divide by 256, not by the sheet's 16 px. u runs from x to x + w (30 to 40), and v runs
  // from y to y + h + 1 (10 to 31).
  expect_uv(font->getGlyphUV('A'), 30.0f / 256, 10.0f / 256, 40.0f / 256, 31.0f / 256);

  // Scaling is by target over registered size, 30 / 20 = 1.5. The integer metrics are truncated
  // toward zero, while the bitmap sizes keep their fractions.
  font->setTargetSize(30);
  struct scaled {
    uint16_t code;
    int width, height, bearing_x, bearing_y;
    float bitmap_w, bitmap_h;
  } cases[] = {
      {'A', 16, 30, 4, -7, 15.0f, 30.0f},  // 11 x 1.5 = 16.5, 3 x 1.5 = 4.5, -5 x 1.5 = -7.5
      {'B', 7, 13, -4, 1, 10.5f, 13.5f},   // 5 x 1.5 = 7.5, 9 x 1.5 = 13.5, -3 x 1.5 = -4.5
  };
  for (const scaled& c : cases) {
    SCOPED_TRACE(c.code);
    pFontBase::glyph* g = font->getGlyph(c.code, true);
    // Scaled glyphs have xadvance 0. The advance equals the width, and cellHeight equals the
    // height.
    expect_metrics(g, {c.width, c.width, c.height, c.height, c.bearing_x, c.bearing_y, 0});
    EXPECT_EQ(font->getAdvance(g), c.width);
    EXPECT_FLOAT_EQ(g->bitmapWidth, c.bitmap_w);
    EXPECT_FLOAT_EQ(g->bitmapHeight, c.bitmap_h);
  }
  // A code the table lacks is an empty glyph; the table is not changed.
  pFontBase::glyph* none = font->getGlyph('Z', false);
  EXPECT_EQ(none->width, 0);
  EXPECT_FALSE(font->table.isMember("90"));
  // All fields are zero for a missing code, so v1 is (0 + 0 + 1) / 256.
  expect_uv(font->getGlyphUV('Z'), 0, 0, 0, 1.0f / 256);

  // Registered at size 0 there is nothing to scale from: the table's own
  // metrics are kept whatever the target size.
  ASSERT_TRUE(mgr->addBmpFace("flat", "font:sheet.png", "font:table.json", 0));
  pFontBase* flat = mgr->getFont("flat", 20, 0);
  for (int target : {0, 30}) {
    SCOPED_TRACE(target);
    flat->setTargetSize(target);
    pFontBase::glyph* g = flat->getGlyph('A', false);
    EXPECT_EQ(g->width, 11);
    EXPECT_EQ(g->height, 20);
    EXPECT_EQ(g->bearingY, -5);
    // The bitmap width stays w, 10, at every target size.
    EXPECT_FLOAT_EQ(g->bitmapWidth, 10.0f);
  }
}

TEST_F(ImageFontTest, ABmFontDescriptionGivesGlyphsAndUvs) {
  dir.write("bm.json", R"({"info": {"size": 24}, "common": {"lineHeight": 30, "base": 20, "scaleW": 16,
    "scaleH": 32}, "pages": ["sheet.png"], "chars": [
      {"id": 65, "x": 1, "y": 1, "width": 2, "height": 2, "xoffset": 0, "yoffset": 0, "xadvance": 0},
      {"id": 66, "x": 4, "y": 8, "width": 8, "height": 16, "xoffset": 1, "yoffset": 2, "xadvance": 9},
      {"id": 65, "x": 2, "y": 4, "width": 5, "height": 6, "xoffset": -1, "yoffset": 3, "xadvance": 0}]})");
  ASSERT_TRUE(mgr->addBmpFace2("bm", "font:bm.json"));
  auto* font = dynamic_cast<pBmpFont2*>(mgr->getFont("bm", 8, 0));
  ASSERT_NE(font, nullptr);
  const pBmpFontConfig& c = *font->config;
  // charCount counts every entry, all three. The map holds only two, because id 65 appears twice.
  EXPECT_EQ(c.charCount, 3);
  EXPECT_EQ(c.chars.size(), 2u);
  EXPECT_EQ(c.size, 24);
  EXPECT_EQ(c.scaleW, 16);
  EXPECT_STREQ(c.page.c_str(), "sheet.png");
  EXPECT_EQ(font->ascent, 20);
  EXPECT_EQ(font->lineHeight, 30);
  // The font's own size stays 0, even though the description's size is 24.
  EXPECT_EQ(font->size, 0);
  ASSERT_TRUE(font->texture);
  // The page name is resolved against the mount of the description itself.
  EXPECT_STREQ(as_texture(font->texture)->getName(), "font:sheet.png");

  pFontBase::glyph* b = nullptr;
  // The trace is compared byte for byte, control characters included. The second line appears only
  // while the glyph is being built.
  EXPECT_EQ(printed([&] { b = font->getGlyph('B', true); }),
            "get glyph 66\n\x13get glyph 66, 8 16\x07\n\x13");
  EXPECT_EQ(b->bearingX, 1);
  EXPECT_EQ(b->bearingY, 2);
  EXPECT_EQ(b->xadvance, 9);
  EXPECT_EQ(font->getAdvance(b), 9);
  // A glyph already built prints only the first trace line.
  EXPECT_EQ(printed([&] { font->getGlyph('B', true); }), "get glyph 66\n\x13");  // made once

  // The later entry of id 65 replaced the first.
  pFontBase::glyph* a = font->getGlyph('A', false);
  EXPECT_EQ(a->width, 5);
  EXPECT_EQ(font->getAdvance(a), 24);  // no xadvance: the larger of advance and width
  // These UVs divide by scaleW and scaleH, with no +1: 4/16, 8/32, (4+8)/16 = 0.75, (8+16)/32 =
  // 0.75.
  std::string uv_trace = printed([&] { expect_uv(font->getGlyphUV('B'), 0.25f, 0.25f, 0.75f, 0.75f); });
  EXPECT_EQ(uv_trace, "get uv 66, 0.250000 0.250000 0.750000 0.750000\x07\n\x13");
  // The second UV request for the same code prints nothing.
  EXPECT_EQ(printed([&] { font->getGlyphUV('B'); }), "");

  // A code not in "chars".
  pFontBase::glyph* q = nullptr;
  EXPECT_EQ(printed([&] { q = font->getGlyph('?', false); }), "get glyph 63\n\x13get glyph 63, not find\x07\n\x13");
  // A missing code gets the description's size, 24, as width and its lineHeight, 30, as height.
  // Its UVs are all zero.
  EXPECT_EQ(q->width, 24);
  EXPECT_EQ(q->height, 30);
  EXPECT_EQ(q->bearingX, 0);
  EXPECT_EQ(q->bearingY, 0);
  EXPECT_EQ(printed([&] { expect_uv(font->getGlyphUV('?'), 0, 0, 0, 0); }), "");

  ASSERT_TRUE(settle(as_texture(font->texture)));
  EXPECT_TRUE(font->getTexture());
}

TEST_F(ImageFontTest, ABmFontWithAWrongMemberTypeIsRefusedWithoutAThrow) {
  dir.write("bad.json", R"({"info": {"size": "large"}, "common": {}, "pages": [], "chars": []})");
  zelko::test::log_capture log;
  // The wrong type gives false and one log line, not an exception, and no face is registered.
  EXPECT_FALSE(mgr->addBmpFace2("bad", "font:bad.json"));
  EXPECT_EQ(mgr->getFont("bad", 1, 0), nullptr);
  EXPECT_EQ(log.messages("font"), std::vector<std::string>{"font:bad.json: \"size\" is not an integer"});
  // A page that does not exist: the font is made and draws nothing.
  dir.write("nopage.json", R"({"info": {"size": 10}, "common": {"lineHeight": 12}, "chars": []})");
  std::string out = printed([&] { EXPECT_TRUE(mgr->addBmpFace2("nopage", "font:nopage.json")); });
  // With no pages, the page name is empty. The texture "font:" does not exist, yet the face is
  // still registered and draws nothing.
  EXPECT_EQ(out, "texture:font: not exist\n");
  pFontBase* font = mgr->getFont("nopage", 1, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->getTexture(), nullptr);
}

// The description reader on text (no file, no window): what a malformed or
// downloaded font file gives.

TEST(BmFontDescription, ADescriptionOfTheWrongShapeIsRefusedWithOneLogLine) {
  struct refused {
    const char* what;
    const char* text;
    const char* message;
  };
  // Every wrong shape makes readDescription return false, with exactly one "font" line prefixed by
  // the name given, "f". 1e12 does not fit in 32 bits, so it is not accepted as an integer.
  const refused cases[] = {
      {"empty text", "", "f: the BMFont description is not a JSON object"},
      {"array root", R"([{"info": {"size": 3}}])", "f: the BMFont description is not a JSON object"},
      {"number root", "12", "f: the BMFont description is not a JSON object"},
      {"info not an object", R"({"info": 3})", "f: \"info\" is not an object"},
      {"common an array", R"({"common": [16, 16]})", "f: \"common\" is not an object"},
      {"size a text", R"({"info": {"size": "24"}})", "f: \"size\" is not an integer"},
      {"scaleW an array", R"({"common": {"scaleW": [256]}})", "f: \"scaleW\" is not an integer"},
      {"lineHeight beyond 32 bits", R"({"common": {"lineHeight": 1e12}})", "f: \"lineHeight\" is not an integer"},
      {"pages a text", R"({"pages": "sheet.png"})", "f: \"pages\" is not an array"},
      {"page a number", R"({"pages": [7]})", "f: the first of \"pages\" is not a text"},
      {"chars an object", R"({"chars": {"id": 65}})", "f: \"chars\" is not an array"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.what);
    zelko::test::log_capture log;
    pPtr<pBmpFontConfig> config(new pBmpFontConfig());
    EXPECT_FALSE(config->readDescription(c.text, "f"));
    EXPECT_EQ(log.messages("font"), std::vector<std::string>{c.message});
  }
}

TEST(BmFontDescription, AFaultPartWayIsOneLineAndWhatCameBeforeItStays) {
  struct row {
    const char* what;
    const char* text;
    const char* message;
  };
  // The reported position is line:column in the text. Everything read before the fault is kept,
  // and the call still returns true.
  const row rows[] = {
      {"cut in a member name", R"({"common": {"base": 9, "scaleW": 8, "scaleH": 8}, "chars": [{"id": 65, "width": 4},
        {"id": 66, "wid)",
       "f:2:20: Missing '}' or object member name (the BMFont description is read up to there)"},
      {"a stray word after the chars",
       R"({"common": {"base": 9, "scaleW": 8, "scaleH": 8}, "chars": [{"id": 65, "width": 4}] oops})",
       "f:1:85: Missing ',' or '}' in object declaration (the BMFont description is read up to there)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    zelko::test::log_capture log;
    pPtr<pBmpFontConfig> config(new pBmpFontConfig());
    EXPECT_TRUE(config->readDescription(r.text, "f"));
    EXPECT_EQ(config->base, 9);
    EXPECT_EQ(config->chars.at(65).width, 4);
    EXPECT_EQ(log.messages("font"), std::vector<std::string>{r.message});
  }
}

TEST(BmFontDescription, BadCharsAreSkippedWithALogLineAndTheOthersKept) {
  struct entry {
    const char* what;
    const char* json;
    int kept_id;  // -1: skipped
    const char* message;
  };
  // A bad entry is skipped on its own, and its index counts from zero, so the middle entry is char
  // 1. Ids must fit 0..65535. A missing id means code 0, and real numbers are cut to integers.
  const entry cases[] = {
      {"a number", "7", -1, "f: char 1 skipped: not an object"},
      {"x a text", R"({"id": 66, "x": "1"})", -1, "f: char 1 skipped: \"x\" is not an integer"},
      {"width an object", R"({"id": 66, "width": {"w": 2}})", -1, "f: char 1 skipped: \"width\" is not an integer"},
      {"id a text", R"({"id": "66"})", -1, "f: char 1 skipped: \"id\" is not an integer"},
      {"id past 16 bits", R"({"id": 65601})", -1, "f: char 1 skipped: id 65601 is outside 0..65535"},
      {"negative id", R"({"id": -1})", -1, "f: char 1 skipped: id -1 is outside 0..65535"},
      {"the largest id", R"({"id": 65535, "width": 3})", 65535, nullptr},
      {"no id (code 0), reals cut", R"({"width": 2.75})", 0, nullptr},
  };
  for (const entry& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = std::string(R"({"common": {"scaleW": 8, "scaleH": 8}, "chars": [)") +
                             R"({"id": 65, "width": 4}, )" + c.json + R"(, {"id": 67, "width": 5}]})";
    zelko::test::log_capture log;
    pPtr<pBmpFontConfig> config(new pBmpFontConfig());
    ASSERT_TRUE(config->readDescription(text.c_str(), "f"));
    // charCount counts the skipped entry too, so it is 3 in every case.
    EXPECT_EQ(config->charCount, 3);
    EXPECT_EQ(config->chars.at(65).width, 4);  // the neighbours stay
    EXPECT_EQ(config->chars.at(67).width, 5);
    if (c.kept_id < 0) {
      EXPECT_EQ(config->chars.size(), 2u);
      EXPECT_EQ(log.messages("font"), std::vector<std::string>{c.message});
    } else {
      EXPECT_EQ(config->chars.size(), 3u);
      EXPECT_EQ(config->chars.count(static_cast<uint16_t>(c.kept_id)), 1u);
      EXPECT_TRUE(log.messages("font").empty());
    }
  }
}

TEST(BmFontDescription, GlyphMetricsBeyond16BitsStopAtTheLimits) {
  pPtr<pBmpFontConfig> config(new pBmpFontConfig());
  ASSERT_TRUE(config->readDescription(
      R"({"info": {"size": 100000}, "common": {"lineHeight": -70000}, "chars": [{"id": 70, "width": 40000,
        "height": -40000, "xoffset": -2000000000, "yoffset": 32767, "xadvance": 65536},
        {"id": 71, "width": 12, "height": 14, "xoffset": -3, "yoffset": 5, "xadvance": 11}]})",
      "f"));
  // Every metric is clamped to the 16-bit signed range, -32768..32767. advance comes from size
  // (100000) and cellHeight from lineHeight (-70000), and both stay clamped even for a glyph whose
  // own values are in range.
  pPtr<pBmpFont2> font(new pBmpFont2(config, nullptr));
  const std::pair<uint16_t, metrics> cases[] = {
      {'F', {32767, 32767, -32768, -32768, -32768, 32767, 32767}},  // every one clamped
      {'G', {32767, 12, 14, -32768, -3, 5, 11}},                     // in range: as given
      {'?', {32767, 32767, -32768, -32768, 0, 0, 0}},                // missing: size and lineHeight
  };
  testing::internal::CaptureStdout();  // the font's trace
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code);
    expect_metrics(font->getGlyph(code, false), expected);
  }
  testing::internal::GetCapturedStdout();
}

TEST(GlyphTable, MetricsBeyond16BitsStopAtTheLimitsAndUvSumsDoNotWrap) {
  pValue table;
  // 2147483520 is close to the int maximum: x + w and y + h + 1 overflow 32 bits, and offsetx and
  // offsety are at INT_MIN.
  table.fromStr(R"({
    "65": {"w": 2147483520, "h": 2147483520, "x": 2147483520, "y": 2147483520, "xadvance": 2147483520,
           "offsetx": -2147483648, "offsety": -2147483648},
    "66": {"w": 20000, "h": 20000, "x": 0, "y": 0, "xadvance": 20000, "offsetx": -20000, "offsety": 20000}})");
  pPtr<pBmpFont> font(new pBmpFont(20, nullptr, table));
  struct glyph_case {
    uint16_t code;
    int target;
    metrics expected;
    float uv[4];
  };
  const glyph_case cases[] = {
      // Every metric past a limit; x + w and y + h + 1 beyond 32 bits.
      {'A', 20, {32767, 32767, 32767, 32767, -32768, 32767, 0}, {8388607.5f, 8388607.5f, 16777215, 16777215}},
      // In range in the table, past the limits once scaled by 2.
      {'B', 40, {32767, 32767, 32767, 32767, -32768, -32768, 0}, {0, 0, 20000.0f / 256, 20001.0f / 256}},
  };
  for (const glyph_case& c : cases) {
    SCOPED_TRACE(c.code);
    // For 'B', target 40 over size 20 doubles the metrics, so 20000 becomes 40000 and is clamped.
    font->setTargetSize(c.target);
    expect_metrics(font->getGlyph(c.code, false), c.expected);
    const float* uv = font->getGlyphUV(c.code);
    ASSERT_NE(uv, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(uv[i], c.uv[i]) << i;
  }
  // The digit strip's cell size and advance come from the script.
  pPtr<pImgFont> digits(new pImgFont(20, nullptr));
  digits->glyphWidth = 70000;
  digits->glyphHeight = -70000;
  digits->setAdvance(100000);
  zelko::test::log_capture quiet;
  // A cell width of 70000, a height of -70000 and an advance of 100000 are clamped to 32767,
  // -32768 and 32767.
  expect_metrics(digits->getGlyph('7', false), {32767, 32767, -32768, -32768, 0, 0, 0});
}

TEST(BmFontDescription, ATextureOfNoSizeGivesNoUvs) {
  struct scale {
    int w, h;
    float u0, v0, u1, v1;
    bool logged;
  };
  // A scaleW or scaleH of zero or less gives all-zero UVs, and reading the description logs one
  // line saying so.
  const scale cases[] = {
      {16, 32, 0.25f, 0.25f, 0.75f, 0.75f, false},
      {0, 32, 0, 0, 0, 0, true},
      {16, 0, 0, 0, 0, 0, true},
      {-16, 32, 0, 0, 0, 0, true},
  };
  for (const scale& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const std::string text = R"({"common": {"scaleW": )" + std::to_string(c.w) + R"(, "scaleH": )" +
                             std::to_string(c.h) +
                             R"(}, "chars": [{"id": 66, "x": 4, "y": 8, "width": 8, "height": 16}]})";
    zelko::test::log_capture log;
    pPtr<pBmpFontConfig> config(new pBmpFontConfig());
    ASSERT_TRUE(config->readDescription(text.c_str(), "f"));
    EXPECT_EQ(log.contains("glyphs draw without UVs"), c.logged);
    pPtr<pBmpFont2> font(new pBmpFont2(config, nullptr));
    testing::internal::CaptureStdout();  // the font's trace
    const float* uv = font->getGlyphUV('B');
    testing::internal::GetCapturedStdout();
    ASSERT_NE(uv, nullptr);
    EXPECT_FLOAT_EQ(uv[0], c.u0);
    EXPECT_FLOAT_EQ(uv[1], c.v0);
    EXPECT_FLOAT_EQ(uv[2], c.u1);
    EXPECT_FLOAT_EQ(uv[3], c.v1);
  }
  // Without chars there is nothing to draw, so nothing to say.
  zelko::test::log_capture log;
  pPtr<pBmpFontConfig> config(new pBmpFontConfig());
  // The scale is missing here, yet nothing is logged, because there are no chars to draw.
  EXPECT_TRUE(config->readDescription(R"({"info": {"size": 10}, "chars": []})", "f"));
  EXPECT_TRUE(log.messages("font").empty());
}

}  // namespace
}  // namespace zelko::render
