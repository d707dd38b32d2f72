#include "render/img_font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "foundation/log.h"

namespace zelko::render {

int16_t glyphMetric(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::clamp(std::trunc(value), double{INT16_MIN}, double{INT16_MAX}));
}

pPtr<pRenderTexture> frameZeroTexture(pFrameImage* texture) {
  if (!texture) return nullptr;
  return texture->getRenderTexture(0);
}

// ---- digit strip ----

pImgFont::pImgFont(int s, pPtr<pFrameImage> t) : texture(std::move(t)) {
  size = static_cast<uint16_t>(s & 0xFFFF);
  ascent = 0;
  lineHeight = size;
}

pFontBase::glyph& pImgFont::record(uint16_t code) {
  glyph& g = glyphs.try_emplace(code).first->second;
  g.code = code;
  g.key = static_cast<int32_t>(keyOf(code));
  return g;
}

pFontBase::glyph* pImgFont::getGlyph(uint16_t code, bool) {
  glyph& g = record(code);
  g.width = glyphMetric(glyphWidth);
  g.height = g.cellHeight = glyphMetric(glyphHeight);
  g.advance = glyphMetric(advance);
  g.bitmapWidth = static_cast<float>(glyphWidth);
  g.bitmapHeight = static_cast<float>(glyphHeight);
  g.xadvance = 0;
  const uint32_t key = keyOf(code);
  if (uvs.count(key)) return &g;
  if (code >= '0' && code <= '9') {
    const double d = code - 48;
    uvs[key] = {static_cast<float>(d / 10), 0.0f, static_cast<float>((d + 1) / 10), 1.0f};
  } else {
    log_message("font", "unkown image ch: %d\n", code);
  }
  return &g;
}

pPtr<pRenderTexture> pImgFont::getTexture() { return frameZeroTexture(texture.get()); }

const float* pImgFont::getGlyphUV(uint16_t code) {
  auto found = uvs.find(keyOf(code));
  return found == uvs.end() ? nullptr : found->second.data();
}

// ---- glyph table ----

pBmpFont::pBmpFont(int s, pPtr<pFrameImage> t, const pValue& glyph_table)
    : pImgFont(s, std::move(t)), table(glyph_table), targetSize(size) {
  ascent = 6;
}

pFontBase::glyph* pBmpFont::getGlyph(uint16_t code, bool) {
  glyph& g = record(code);
  char name[128];
  std::snprintf(name, sizeof name, "%d", code);
  int w = 0, h = 0, xadvance = 0, x = 0, y = 0, offsetx = 0, offsety = 0;
  try {
    // Read without changing the table: a code it lacks stays absent.
    const pValue& entry = static_cast<const pValue&>(table)[name];
    w = entry["w"].asInt(), h = entry["h"].asInt(), xadvance = entry["xadvance"].asInt();
    x = entry["x"].asInt(), y = entry["y"].asInt();
    offsetx = entry["offsetx"].asInt(), offsety = entry["offsety"].asInt();
  } catch (const std::exception& e) {
    // Glyphs are asked for while drawing: a malformed entry draws as an
    // empty glyph rather than stopping the frame.
    log_message("font", "bitmap font %s: glyph %d: %s", this->name.c_str(), code, e.what());
    w = h = xadvance = x = y = offsetx = offsety = 0;
  }
  // A font registered at size 0 has nothing to scale from: its glyphs keep
  // their table sizes.
  const float s = size ? static_cast<float>(targetSize) / static_cast<float>(size) : 1.0f;
  // Scaled in single precision, then cut to whole pixels within 16 bits.
  g.width = g.advance = glyphMetric(static_cast<float>(xadvance) * s);
  g.height = g.cellHeight = glyphMetric(static_cast<float>(h) * s);
  g.bearingX = glyphMetric(static_cast<float>(offsetx) * s);
  g.bearingY = glyphMetric(-static_cast<float>(offsety) * s);
  g.bitmapWidth = static_cast<float>(w) * s;
  g.bitmapHeight = static_cast<float>(h) * s;
  g.xadvance = 0;
  const uint32_t key = keyOf(code);
  if (!uvs.count(key))
    // Sums in 64 bits: table entries are any 32-bit integers.
    uvs[key] = {static_cast<float>(x) / 256, static_cast<float>(y) / 256,
                static_cast<float>(int64_t{x} + w) / 256, static_cast<float>(int64_t{y} + h + 1) / 256};
  return &g;
}

}  // namespace zelko::render
