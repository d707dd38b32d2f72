// Fonts drawn from prepared images instead of FreeType outlines, registered
// by scripts through the font manager (addImgFace, addBmpFace, addBmpFace2):
//
// - pImgFont: a strip of the ten digits '0'..'9' side by side in equal
//   columns; every glyph has the registered cell size.
// - pBmpFont: an image taken as 256 x 256 pixels with a JSON glyph table
//   (member name: the code in decimal; members w, h, x, y, xadvance,
//   offsetx, offsety), its metrics scaled from the registered size to a
//   target size.
// - pBmpFont2: an image with a BMFont-style JSON description (info, common,
//   pages, chars), parsed into a pBmpFontConfig.
//
// They do not use the glyph atlas: each draws from its own image (the
// world's texture, reached through pFrameImage and loaded by
// load_frame_image); getTexture starts the image's loading and answers null
// until it is loaded.
//
// Ownership: counted; the font manager keeps every registered font until it
// ends. A font holds its texture (and pBmpFont2 its config) counted. Glyph
// records and UVs live as long as the font.
// Threads: main thread only.
// Units: pixels; UVs in texture coordinates (0..1).
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "foundation/json/value.h"
#include "render/font.h"
#include "render/frame_image.h"

namespace zelko::render {

class pImgFont : public pFontBase {
 public:
  // size is the registered size (its low 16 bits are kept).
  pImgFont(int size, pPtr<pFrameImage> texture);

  glyph* getGlyph(uint16_t code, bool render) override;
  pPtr<pRenderTexture> getTexture() override;
  const float* getGlyphUV(uint16_t code) override;
  void setAdvance(int value) override { advance = value; }
  int16_t getAdvance(glyph* g) override { return g ? g->advance : 0; }

  pPtr<pFrameImage> texture;
  // Key: size in bits 0-15, code in bits 16-31.
  std::unordered_map<uint32_t, std::array<float, 4>> uvs;
  int32_t advance = 16;
  int32_t glyphWidth = 16;
  int32_t glyphHeight = 23;

 protected:
  uint32_t keyOf(uint16_t code) const { return static_cast<uint32_t>(size) | static_cast<uint32_t>(code) << 16; }
  // The record of code with its code and key set.
  glyph& record(uint16_t code);
};

class pBmpFont : public pImgFont {
 public:
  // table: the parsed glyph-table file.
  pBmpFont(int size, pPtr<pFrameImage> texture, const pValue& table);

  glyph* getGlyph(uint16_t code, bool render) override;
  void setTargetSize(int value) override { targetSize = static_cast<uint16_t>(value); }

  pValue table;
  uint16_t targetSize;
};

// A glyph metric as the 16-bit glyph record holds it: cut toward zero, and a
// number beyond 16 bits stops at the nearest limit instead of wrapping round
// to an unrelated (often negative) one; NaN reads as 0. Glyph tables and
// font descriptions may come from a downloaded update.
int16_t glyphMetric(double value);

// The render texture of frame 0 of texture (counted); when the image is not
// loaded yet, its loading starts and the answer is null.
pPtr<pRenderTexture> frameZeroTexture(pFrameImage* texture);

}  // namespace zelko::render
