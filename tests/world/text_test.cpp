// The text node: markup colours, line breaking in word and character mode,
// sizes, password stars, the alpha setter and the font setters; then what it
// draws through a real world on Mesa: glyph colours, the shadow and stroke
// passes in their order, gradients, a text split over two meshes, a lost
// device, a glyph atlas too small for the text, and the debug overlay.
//
// Layout and most pixel checks use a fixed-advance font whose glyphs are
// solid 8 x 16 rectangles of a white texture (advance 10, ascent 12, line
// height 20), so every quad lands on known pixels. The atlas test uses the
// real FreeType fonts.
#include "world/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/io/io_fixture.h"
#include "foundation/engine_context.h"
#include "render/font.h"
#include "render/font_mgr.h"
#include "render/opengl/gl_host.h"
#include "support/gl_quad.h"
#include "support/log_capture.h"
#include "world/render_debug.h"
#include "world/world.h"

namespace zelko::world {
namespace {

const char k_dejavu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char k_droid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// Every glyph a solid 8 x 16 box one unit right of the pen, its top 12 units
// above the baseline; the whole texture is its UV.
class fixed_font : public render::pFontBase {
 public:
  explicit fixed_font(pPtr<render::pRenderTexture> texture) : texture_(std::move(texture)) {
    size = 16;
    ascent = 12;
    lineHeight = 20;
    name = "Fixed";
  }
  glyph* getGlyph(uint16_t code, bool render) override {
    glyph& g = glyphs.try_emplace(code).first->second;
    g.code = code;
    g.advance = static_cast<int16_t>(advance);
    g.width = 8;
    g.height = g.cellHeight = 16;
    g.bearingX = 1;
    g.bearingY = 12;
    g.bitmapWidth = 8;
    g.bitmapHeight = 16;
    g.key = code;
    if (render) ++renders;
    return &g;
  }
  pPtr<render::pRenderTexture> getTexture() override { return texture_; }
  const float* getGlyphUV(uint16_t) override { return uv_; }
  void setAdvance(int value) override { advance = value; }

  int advance = 10;
  int renders = 0;

 private:
  pPtr<render::pRenderTexture> texture_;
  const float uv_[4] = {0, 0, 1, 1};
};

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = render::test::open_headless_host();
    ASSERT_TRUE(host_);
    io_ = std::make_unique<test::io_world>();
    io_->server().mount("shader", (std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/engine/world/shaders").c_str());
    engine_context().setRenderServer(host_.get());
    engine_context().setIOServer(&io_->server());
    mgr_ = std::make_unique<render::pFontMgr>(host_.get());
    ASSERT_TRUE(mgr_->addFace("Droid", k_dejavu, 0));
    ASSERT_TRUE(mgr_->addFace("Heiti", k_droid, 0));
    pPtr<render::pRenderTexture> white(host_->new_texture(2, 2, render::pf_rgba8));
    white_data_ = host_->new_texture_data(2, 2, render::pf_rgba8);
    render::lock_record rec;
    ASSERT_TRUE(white_data_->lock(&rec));
    std::memset(rec.bits, 0xFF, static_cast<size_t>(rec.pitch) * 2);
    white_data_->unlock();
    white->update(white_data_.get(), nullptr, 0, 0);
    fixed_ = new fixed_font(white);
    mgr_->addFont("Fixed", fixed_);
    world_ = new pWorld();
    target_ = host_->new_target(1024, 768);
    pText::setWordMode(false);
  }
  void TearDown() override {
    pText::setWordMode(false);
    white_data_ = nullptr;
    world_ = nullptr;
    pWorld::destroyInstance();
    pObject::flushReleaseList();
    target_ = nullptr;
    mgr_.reset();
    engine_context().setIOServer(nullptr);
    engine_context().setRenderServer(nullptr);
    io_.reset();
    host_.reset();
  }

  // A text in the fixed font, at (x, y) under parent (the UI root when
  // null), anchored top left, in white.
  pPtr<pText> text(const char* s, float x = 100, float y = 100, pObject* parent = nullptr) {
    pPtr<pText> t(new pText());
    t->setFont("Fixed", 16, 0);
    t->setAlignX(ALIGN_LEFT);
    t->setAlignY(ALIGN_TOP);
    t->setPosition(x, y);
    t->setColor(0xFFFFFFFF);
    t->setParent(parent ? parent : world_->getUIRoot());
    t->setText(s);
    return t;
  }

  // The glyph codes of each line as UTF-8-free ASCII text ('?' for others).
  static std::vector<std::string> lines_of(pText* t) {
    std::vector<std::string> out;
    for (auto& line : t->lines()) {
      std::string s;
      for (auto* g : line) s += g->code < 128 ? static_cast<char>(g->code) : '?';
      out.push_back(s);
    }
    return out;
  }

  void frame() {
    host_->set_cur_target(target_.get());
    world_->tick(target_.get(), 1 / 30.0f);
  }
  // The frame's pixel at (x, y), top-left origin, as 0xRRGGBB.
  uint32_t pixel(int x, int y) {
    if (pixels_.empty()) read_pixels();
    const uint8_t* p = &pixels_[(static_cast<size_t>(767 - y) * 1024 + static_cast<size_t>(x)) * 4];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
  void read_pixels() {
    pPtr<render::pRenderTexture> tex = target_->as_texture();
    ASSERT_TRUE(tex);
    pPtr<render::pTextureData> data = tex->read_back();
    ASSERT_TRUE(data);
    render::lock_record rec;
    ASSERT_TRUE(data->lock(&rec));
    pixels_.assign(static_cast<uint8_t*>(rec.bits), static_cast<uint8_t*>(rec.bits) + 1024 * 768 * 4);
    data->unlock();
  }
  void draw_frame() {
    frame();
    pixels_.clear();
  }
  struct probe {
    int x, y;
    uint32_t rgb;
  };
  void expect_pixels(std::initializer_list<probe> probes) {
    for (const probe& p : probes)
      EXPECT_EQ(pixel(p.x, p.y), p.rgb) << "at " << p.x << "," << p.y;
  }

  std::unique_ptr<render::pGLHost> host_;
  std::unique_ptr<test::io_world> io_;
  std::unique_ptr<render::pFontMgr> mgr_;
  fixed_font* fixed_ = nullptr;
  pPtr<render::pTextureData> white_data_;
  pPtr<pWorld> world_;
  pPtr<render::render_target> target_;
  std::vector<uint8_t> pixels_;
};

// ---- markup -------------------------------------------------------------------

TEST_F(TextTest, MarkupColoursTable) {
  constexpr uint32_t none = pText::no_color;
  struct row {
    const char* text;
    const char* drawn;
    std::vector<uint32_t> colors;
  };
  const row rows[] = {
      {"#cRab#ncd", "abcd", {0xFFFF0000, 0xFFFF0000, none, none}},
      {"#cff8800x", "x", {0xFFFF8800}},
      {"#cbx#cBy", "xy", {0xFF00BAFF, 0xFF00BAFF}},
      {"#cgx#cmx#cox#cpx#cwx#cyx#czx", "xxxxxxx",
       {0xFF00FF24, 0xFFFFD4A9, 0xFFFF8A00, 0xFFEA00FF, 0xFFFFFFFF, 0xFFFCDB00, 0xFF3B3421}},
      {"a##b", "a#b", {none, none, none}},
      {"#x#", "#x#", {none, none, none}},
      {"#cRa#cGb#nc#nd", "abcd", {0xFFFF0000, 0xFF00FF24, 0xFFFF0000, none}},
      // Digits that are not hex count as 0.
      {"#c1x2y3zq", "q", {0xFF102030}},
      // Cut short by the end of the line: the missing digits are 0 and
      // nothing past the line is read or drawn.
      {"ab#c12", "ab", {none, none}},
      {"ab#c", "ab", {none, none}},
      {"#c12\nz", "z", {0xFF120000}},
      {"#n#nq", "q", {none}},
      {"a\tb\rc", "abc", {none, none, none}},
  };
  for (const row& r : rows) {
    pPtr<pText> t = text(r.text);
    std::string drawn;
    for (auto& l : lines_of(t.get())) drawn += l;
    EXPECT_EQ(drawn, r.drawn) << r.text;
    EXPECT_EQ(t->glyphColors(), r.colors) << r.text;
    EXPECT_EQ(t->glyphCount(), static_cast<int>(r.colors.size())) << r.text;
  }
}

TEST_F(TextTest, MalformedUtf8AndMarkupNeverReadPastTheText) {
  // Bad and cut sequences become replacement characters; markup at the
  // very end of a line stops there.
  const char* cases[] = {"a\xff\xfe" "b", "\xe4\xbd", "#", "#c", "#cR", "##", "\xc0\x80#c\xe4", "#c\xff\xff\xff"};
  for (const char* c : cases) {
    pPtr<pText> t = text(c);
    EXPECT_EQ(t->glyphColors().size(), static_cast<size_t>(t->glyphCount())) << c;
    draw_frame();
  }
  pPtr<pText> t = text("a\xff" "b");
  ASSERT_EQ(t->lines().size(), 1u);
  ASSERT_EQ(t->lines()[0].size(), 3u);
  EXPECT_EQ(t->lines()[0][1]->code, 0xFFFD);
}

// ---- line breaking ------------------------------------------------------------

TEST_F(TextTest, WrapTableWithAFixedAdvanceFont) {
  struct row {
    const char* text;
    bool words;
    float parent_width;  // 0: no parent
    float edge;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      // Three words, the last crossing the limit: the break comes after the
      // second and the space before the third goes.
      {"aaa bbb ccc", true, 100, 0, {"aaa bbb", "ccc"}},
      {"aaa bbb  ccc", true, 110, 0, {"aaa bbb", "ccc"}},
      // A single word longer than the limit overflows its line.
      {"abcdefghijkl", true, 100, 0, {"abcdefghijkl"}},
      {"ab abcdefghijkl", true, 100, 0, {"ab", "abcdefghijkl"}},
      // Character mode breaks anywhere.
      {"aaa bbb ccc", false, 100, 0, {"aaa bbb cc", "c"}},
      // A limit below the first glyph: an empty first line, then one glyph
      // per line.
      {"abc", false, 5, 0, {"", "a", "b", "c"}},
      // The edge distance narrows the limit on both sides.
      {"abcdefghij", false, 100, 10, {"abcdefgh", "ij"}},
      // Without a parent nothing breaks.
      {"aaa bbb ccc ddd eee", false, 0, 0, {"aaa bbb ccc ddd eee"}},
      {"a\n\nb", false, 0, 0, {"a", "", "b"}},
      {"a\n", false, 0, 0, {"a"}},
  };
  for (const row& r : rows) {
    pText::setWordMode(r.words);
    pPtr<pObject> parent(new pObject());
    parent->setSize(r.parent_width, 50);
    parent->setParent(world_->getUIRoot());
    pPtr<pText> t(new pText());
    t->setFont("Fixed", 16, 0);
    if (r.parent_width > 0) t->setParent(parent.get());
    t->setEdgeDistance(r.edge);
    t->setText(r.text);
    EXPECT_EQ(lines_of(t.get()), r.lines) << r.text;
    size_t widest = 0;
    for (auto& l : r.lines) widest = std::max(widest, l.size());
    EXPECT_EQ(t->getWidth(), 10.0f * static_cast<float>(widest)) << r.text;
    EXPECT_EQ(t->getHeight(), 20.0f * static_cast<float>(r.lines.size())) << r.text;
    t->setParent(nullptr);
    parent->setParent(nullptr);
  }
}

// Word mode looked for the break point by walking back over the whole line
// for every character that crossed the limit, so one long word (or a long
// run of spaces) cost time in the square of its length: a word of a million
// characters held setText for minutes. The lines stay what they were.
TEST_F(TextTest, LongWordsAndSpaceRunsWrapInLinearTime) {
  const std::string x(1000000, 'x'), blanks(1000000, ' ');
  struct row {
    std::string text;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      {"ab " + x + " cd", {"ab", x, "cd"}},
      // The first space past the limit stays on the line (no word before it
      // to break after); the next one starts a line that keeps them all.
      {"ab" + blanks + "cd", {"ab", blanks.substr(1) + "cd"}},
  };
  pText::setWordMode(true);
  pPtr<pObject> parent(new pObject());
  parent->setSize(25, 50);
  parent->setParent(world_->getUIRoot());
  for (const row& r : rows) {
    pPtr<pText> t(new pText());
    t->setFont("Fixed", 16, 0);
    t->setParent(parent.get());
    t->setText(r.text.c_str());
    EXPECT_EQ(lines_of(t.get()), r.lines) << r.text.substr(0, 8);
    t->setParent(nullptr);
  }
  parent->setParent(nullptr);
}

TEST_F(TextTest, ColoursStayWithTheirGlyphsWhenWrappingDropsSpaces) {
  pText::setWordMode(true);
  pPtr<pObject> parent(new pObject());
  parent->setSize(100, 50);
  parent->setParent(world_->getUIRoot());
  pPtr<pText> t = text("aa #cRbb   #cGcc#n dd", 0, 0, parent.get());
  EXPECT_EQ(lines_of(t.get()), (std::vector<std::string>{"aa bb", "cc dd"}));
  const uint32_t none = pText::no_color, red = 0xFFFF0000, green = 0xFF00FF24;
  EXPECT_EQ(t->glyphColors(),
            (std::vector<uint32_t>{none, none, none, red, red, green, green, red, red, red}));
}

TEST_F(TextTest, AutoBreakWordSpaceAndSizes) {
  pPtr<pObject> parent(new pObject());
  parent->setSize(50, 50);
  parent->setParent(world_->getUIRoot());
  pPtr<pText> t = text("abcdefgh", 0, 0, parent.get());
  EXPECT_EQ(t->lines().size(), 2u);
  t->setAutoBreakLine(false);
  EXPECT_FALSE(t->isAutoBreakLine());
  EXPECT_EQ(t->lines().size(), 1u);
  EXPECT_EQ(t->getWidth(), 80);
  t->setWordSpace(12);
  EXPECT_EQ(t->getWidth(), 96);
  // A parent's width change alone does not lay the text out again.
  t->setAutoBreakLine(true);
  EXPECT_EQ(t->lines().size(), 2u);
  parent->setSize(500, 50);
  EXPECT_EQ(t->lines().size(), 2u);
  t->setText(t->getText());
  EXPECT_EQ(t->lines().size(), 1u);
  t->setText("");
  EXPECT_EQ(t->getText(), nullptr);
  EXPECT_EQ(t->getWidth(), 0);
  EXPECT_EQ(t->getHeight(), 0);
  t->setText(nullptr);
  EXPECT_EQ(t->getText(), nullptr);
  t->appendText("ab");
  t->appendText("cd");
  EXPECT_STREQ(t->getText(), "abcd");
}

TEST_F(TextTest, PasswordModeShowsOneStarPerByte) {
  pPtr<pText> t = text("");
  t->setPasswordMode(true);
  EXPECT_TRUE(t->isPasswordMode());
  t->setText("\xe4\xbd\xa0\xe5\xa5\xbd");  // two Chinese characters, six bytes
  EXPECT_EQ(lines_of(t.get()), (std::vector<std::string>{"******"}));
  // Markup is not read in a password.
  t->setText("#cRa");
  EXPECT_EQ(lines_of(t.get()), (std::vector<std::string>{"****"}));
  EXPECT_EQ(t->glyphColors(), std::vector<uint32_t>(4, pText::no_color));
  // A change of mode waits for the next layout.
  t->setPasswordMode(false);
  EXPECT_EQ(lines_of(t.get()), (std::vector<std::string>{"****"}));
  t->setText("ab");
  EXPECT_EQ(lines_of(t.get()), (std::vector<std::string>{"ab"}));
}

TEST_F(TextTest, DefaultsAlphaAndFontSetters) {
  pPtr<pText> t(new pText());
  EXPECT_STREQ(t->className(), "pText");
  EXPECT_EQ(t->getColor(), 0xFF362212u);
  EXPECT_EQ(t->getWidth(), 0);
  EXPECT_EQ(t->getHeight(), 24);
  EXPECT_EQ(t->getAlignX(), ALIGN_CENTER);
  EXPECT_EQ(t->getAlignY(), ALIGN_MIDDLE);
  EXPECT_FALSE(t->isEnableEvent());
  EXPECT_STREQ(t->getFontType(), "Droid");
  EXPECT_EQ(t->getFontSize(), 24);
  EXPECT_TRUE(t->isAutoBreakLine());
  EXPECT_EQ(t->getCache(), &world_->textCache());

  t->setShadowColor(0xFF112233);
  t->setAlpha(128);
  EXPECT_EQ(t->getColor(), 0x80362212u);
  EXPECT_EQ(t->getShadowColor(), 0x80112233u);
  EXPECT_EQ(t->getStrokeColor(), 0u);  // no stroke stays no stroke

  // setFont compares unsigned: a negative style is the largest.
  t->setFont("Droid", 20, static_cast<unsigned>(-1));
  EXPECT_EQ(t->getFontBold(), 10);
  t->setFontBold(-3);
  EXPECT_EQ(t->getFontBold(), 0);
  t->setFontBold(40);
  EXPECT_EQ(t->getFontBold(), 10);
  t->setFontSize(30);
  EXPECT_EQ(t->getFontSize(), 30);
  ASSERT_NE(t->font(), nullptr);
  EXPECT_EQ(t->font()->size, 30);
  EXPECT_EQ(t->font()->style, 10);

  t->setEdgeDistance(5);
  t->setAlignX(ALIGN_LEFT);
  t->setParent(world_->getUIRoot());
  t->setPosition(40, 0);
  pObject::updateTransformTree(world_->getRoot(), false);
  EXPECT_EQ(t->getContentX(), 45);
  t->setAlignX(ALIGN_RIGHT);
  pObject::updateTransformTree(world_->getRoot(), false);
  EXPECT_EQ(t->getContentX(), t->computedX() - 5);
}

TEST(TextWithoutFonts, TheTextDrawsNothingAndSaysWhy) {
  ASSERT_EQ(render::pFontMgr::instance(), nullptr);
  test::log_capture logs;
  pPtr<pText> t(new pText());
  t->setText("hello");
  EXPECT_EQ(t->font(), nullptr);
  EXPECT_EQ(t->glyphCount(), 0);
  EXPECT_STREQ(t->getText(), "hello");
  EXPECT_TRUE(logs.contains("no font for face [Droid] size 24 style 0")) << testing::PrintToString(logs.lines());
  pRenderQueue queue;
  EXPECT_TRUE(t->draw(&queue, nullptr));
  EXPECT_TRUE(t->meshes().empty());
}

// ---- drawing ------------------------------------------------------------------

TEST_F(TextTest, GlyphsDrawInTheirMarkupColours) {
  pPtr<pText> t = text("a#cRb#c00ff00c");
  draw_frame();
  // Glyph g covers x 101 + 10g .. 109 + 10g, y 101 .. 117.
  EXPECT_EQ(pixel(105, 108), 0xFFFFFFu);
  EXPECT_EQ(pixel(115, 108), 0xFF0000u);
  EXPECT_EQ(pixel(125, 108), 0x00FF00u);
  EXPECT_EQ(pixel(105, 99), 0x000000u);
  EXPECT_EQ(pixel(110, 108), 0x000000u);  // the gap between glyphs
  ASSERT_EQ(t->meshes().size(), 1u);
  EXPECT_EQ(t->meshes()[0]->vertex_count(), 12u);
  EXPECT_EQ(t->getCacheSize(), static_cast<int32_t>(t->meshes()[0]->byte_size()));
  // Vertices are written once, not every frame.
  int fills = t->fillCount();
  draw_frame();
  EXPECT_EQ(t->fillCount(), fills);
  // The node colour multiplies the glyph colours.
  t->setColor(0xFF0000FF);
  draw_frame();
  EXPECT_EQ(pixel(105, 108), 0x0000FFu);
  EXPECT_EQ(pixel(115, 108), 0x000000u);
}

TEST_F(TextTest, ShadowAndStrokePassesInTheirOrder) {
  pPtr<pText> t = text("a");
  t->setShadowColor(0xFFFF0000);
  draw_frame();
  // The shadow alone sits one unit right and down.
  expect_pixels({{105, 108, 0xFFFFFF}, {109, 108, 0xFF0000}, {105, 117, 0xFF0000}, {110, 108, 0}, {100, 108, 0}});

  // With a stroke the shadow moves to two units; the four stroke passes
  // (one unit each way) come after it and the text last.
  t->setStrokeColor(0xFF00FF00);
  draw_frame();
  expect_pixels({{105, 108, 0xFFFFFF},
                 {109, 108, 0x00FF00},
                 {100, 108, 0x00FF00},
                 {105, 100, 0x00FF00},
                 {110, 108, 0xFF0000},
                 {105, 118, 0xFF0000},
                 {111, 108, 0}});

  // Edge distance under left and top anchors moves every pass.
  t->setEdgeDistance(20);
  draw_frame();
  EXPECT_EQ(pixel(105, 108), 0x000000u);
  EXPECT_EQ(pixel(125, 128), 0xFFFFFFu);
  EXPECT_EQ(pixel(130, 128), 0xFF0000u);
}

TEST_F(TextTest, GradientColoursReplaceTheGlyphColours) {
  pPtr<pText> t = text("#cRa");
  t->setGradients(0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00);
  // Shown from the next vertex write: after a layout.
  t->setText("#cRa");
  draw_frame();
  uint32_t top = pixel(105, 102), bottom = pixel(105, 116);
  EXPECT_GT(top & 0xFF, 0xC0u) << std::hex << top;      // mostly blue at the top
  EXPECT_LT(top & 0xFF00, 0x4000u) << std::hex << top;
  EXPECT_GT(bottom & 0xFF00, 0xC000u) << std::hex << bottom;  // mostly green at the bottom
  EXPECT_EQ(bottom & 0xFF0000, 0u) << std::hex << bottom;      // no markup red
}

TEST_F(TextTest, ALongTextIsSplitIntoMeshesThatSixteenBitIndicesAddress) {
  // 16500 glyphs in lines of 100: 16384 in the first mesh, 116 in a second.
  std::string s;
  for (int line = 0; line < 165; ++line) s += std::string(100, 'x') + "\n";
  pPtr<pText> t = text(s.c_str(), 0, -3000);
  ASSERT_EQ(t->glyphCount(), 16500);
  draw_frame();
  ASSERT_EQ(t->meshes().size(), 2u);
  EXPECT_EQ(t->meshes()[0]->vertex_count(), 65536u);
  EXPECT_EQ(t->meshes()[1]->vertex_count(), 464u);
  EXPECT_EQ(t->getCacheSize(), static_cast<int32_t>(t->meshes()[0]->byte_size() + t->meshes()[1]->byte_size()));
  // The last line (glyphs of the second mesh) lands where it belongs: line
  // 164 starts 3280 units below the text's top.
  EXPECT_EQ(pixel(5, -3000 + 164 * 20 + 8), 0xFFFFFFu);
  EXPECT_EQ(pixel(995, -3000 + 164 * 20 + 8), 0xFFFFFFu);
  EXPECT_EQ(pixel(5, -3000 + 165 * 20 + 8), 0x000000u);
}

TEST_F(TextTest, ALostDeviceSkipsTheDrawAndTheNextFrameDrawsAgain) {
  pPtr<pText> t = text("ab");
  host_->release_device();
  ASSERT_TRUE(host_->is_device_lost());
  frame();  // the locks give nothing: no write through null, no draw
  EXPECT_TRUE(t->meshes().empty());
  EXPECT_EQ(t->getCacheSize(), 0);
  ASSERT_TRUE(host_->init());
  // The font's own texture comes back empty, as an image font's would, and
  // is filled again.
  fixed_->getTexture()->update(white_data_.get(), nullptr, 0, 0);
  draw_frame();
  EXPECT_EQ(t->meshes().size(), 1u);
  EXPECT_EQ(pixel(105, 108), 0xFFFFFFu);
}

TEST_F(TextTest, ATextLargerThanTheGlyphAtlasTerminatesAndRecovers) {
  // Forty distinct glyphs of 250 pixels cannot share a 512 x 1024 atlas
  // (sizes are bytes: 250 is near the largest).
  std::string s;
  const char16_t base = 0x4E00;
  for (int i = 0; i < 40; ++i) {
    char16_t c = static_cast<char16_t>(base + i * 7);
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  pPtr<pText> t(new pText());
  t->setFont("Heiti", 250, 0);
  t->setParent(world_->getUIRoot());
  t->setText(s.c_str());
  ASSERT_EQ(t->glyphCount(), 40);
  int32_t clears = render::pFont::getAtlasClearCount();
  test::log_capture logs;
  for (int i = 0; i < 3; ++i) draw_frame();
  // At most one clear a frame, and each frame's fill ends.
  int32_t now = render::pFont::getAtlasClearCount();
  EXPECT_GE(now, clears + 1);
  EXPECT_LE(now, clears + 3);
  EXPECT_TRUE(logs.contains("font texture overflow"));
  // A short text afterwards draws normally.
  t->setFont("Heiti", 30, 0);
  t->setText("\xe4\xb8\x80");
  draw_frame();
  EXPECT_GE(t->fillCount(), 1);
  t->setParent(nullptr);
}

TEST_F(TextTest, UnloadFreesTheMeshAndTheNextDrawRebuildsIt) {
  pPtr<pText> t = text("ab");
  draw_frame();
  EXPECT_TRUE(t->isUnloadable());
  world_->textCache().unloadAll();
  EXPECT_FALSE(t->isUnloadable());
  EXPECT_EQ(t->getCacheSize(), 0);
  draw_frame();
  EXPECT_TRUE(t->isUnloadable());
  EXPECT_EQ(pixel(115, 108), 0xFFFFFFu);
}

TEST_F(TextTest, TheDebugOverlayPrintsItsTextOnScreen) {
  debug::toggleDebug(true);
  debug::resetRefreshClock(0);
  debug::updateOverlay(10, nullptr);
  ASSERT_TRUE(debug::textReady());
  debug::refreshOverlay();
  auto* node = dynamic_cast<pText*>(debug::overlayTextNode());
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->getText(), debug::overlayText());
  EXPECT_STREQ(node->getFontType(), "Droid");  // the face with Latin letters
  EXPECT_EQ(node->getFontSize(), 18);
  EXPECT_GT(node->lines().size(), 3u);
  draw_frame();
  // Glyph pixels (grey to white) in the top-left corner where the text
  // starts, none below the text.
  int lit = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 200; ++x) {
      uint32_t p = pixel(x, y);
      lit += (p & 0xFF) > 0x80 && (p & 0xFF) == (p >> 16);
    }
  EXPECT_GT(lit, 30) << node->getWidth() << "x" << node->getHeight() << " at " << node->computedX() << "," << node->computedY();
  debug::toggleDebug(false);
}

}  // namespace
}  // namespace zelko::world
