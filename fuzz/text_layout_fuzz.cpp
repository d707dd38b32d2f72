// Text layout of arbitrary bytes (chat lines, names and texts from servers
// shown in text nodes): markup and bad UTF-8 never crash or read past the
// text, and every laid-out glyph has exactly one colour.
// The first byte picks the switches: bit 0 word mode, bit 1 password mode,
// bit 2 automatic breaks, bits 3-7 the parent's width in units of 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/font.h"
#include "render/font_mgr.h"
#include "world/object.h"
#include "world/text.h"

namespace {

// Glyphs of fixed metrics; no texture (layout only).
class fixed_font : public zelko::render::pFontBase {
 public:
  fixed_font() {
    size = 16;
    ascent = 12;
    lineHeight = 20;
  }
  glyph* getGlyph(uint16_t code, bool) override {
    glyph& g = glyphs.try_emplace(code).first->second;
    g.code = code;
    g.advance = static_cast<int16_t>(4 + code % 13);
    g.width = 8;
    return &g;
  }
  zelko::pPtr<zelko::render::pRenderTexture> getTexture() override { return nullptr; }
  const float* getGlyphUV(uint16_t) override { return nullptr; }
  void setAdvance(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* mgr = [] {
    auto* m = new zelko::render::pFontMgr(nullptr);
    m->addFont("Fixed", new fixed_font());
    return m;
  }();
  (void)mgr;
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // scripts hand over C texts

  zelko::world::pText::setWordMode(flags & 1);
  zelko::pPtr<zelko::world::pObject> parent(new zelko::world::pObject());
  parent->setSize(static_cast<float>(flags >> 3) * 8, 100);
  zelko::pPtr<zelko::world::pText> t(new zelko::world::pText());
  t->setFont("Fixed", 16, 0);
  t->setPasswordMode(flags & 2);
  t->setAutoBreakLine(flags & 4);
  parent->addChild(t.get());
  t->setText(text.c_str());
  size_t glyphs = 0;
  for (auto& line : t->lines()) glyphs += line.size();
  if (glyphs != static_cast<size_t>(t->glyphCount())) std::abort();
  if (t->glyphColors().size() != glyphs) std::abort();
  if (t->lines().size() != t->lineWidths().size()) std::abort();
  parent->delChild(t.get());
  zelko::world::pObject::flushReleaseList();
  return 0;
}
