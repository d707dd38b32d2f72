// The BMFont-style bitmap font: one JSON description of an image's glyphs
// (pBmpFontConfig) and the font drawn from it (pBmpFont2). See img_font.h
// for how image fonts fit the font manager.
//
// The font prints a trace of every glyph and UV it makes to standard output.
// Ownership: counted; the font holds its config and its texture counted.
// Threads: main thread only. Units: pixels; UVs in texture coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "foundation/ref.h"
#include "foundation/text.h"
#include "render/font.h"
#include "render/frame_image.h"

namespace zelko::render {

class pBmpFontConfig : public pRef {
 public:
  struct char_entry {
    int32_t x = 0, y = 0, width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0;
  };

  // Reads the description at the virtual path through the I/O server; false
  // when the file cannot be opened or readDescription refuses it.
  bool parse(const char* path);
  // Reads a description from JSON text (font files may come with a download,
  // so nothing here throws). False, with one log line naming description,
  // when the root is not an object or a header member ("info", "common",
  // "pages", "chars" or one of their numbers and texts) has the wrong type;
  // the fields are then unspecified. A char entry that is not an object,
  // has a member of the wrong type or an id outside 0..65535 is skipped with
  // a log line. Missing members read as 0 (the page as "").
  bool readDescription(const char* text, const char* description);

  int32_t charCount = 0;  // elements of "chars", skipped ones included
  int32_t size = 0;        // info.size
  int32_t lineHeight = 0;  // common.lineHeight
  int32_t base = 0;        // common.base
  int32_t scaleW = 0;      // texture width; glyphs get no UVs unless positive
  int32_t scaleH = 0;      // texture height; likewise
  pString page;            // the image's file name under the "font" mount
  std::unordered_map<uint16_t, char_entry> chars;
};

class pBmpFont2 : public pFontBase {
 public:
  pBmpFont2(pPtr<pBmpFontConfig> config, pPtr<pFrameImage> texture);

  glyph* getGlyph(uint16_t code, bool render) override;
  pPtr<pRenderTexture> getTexture() override;
  // (0, 0, 0, 0) for a code not in chars, and for every code while the
  // config's scaleW or scaleH is not positive.
  const float* getGlyphUV(uint16_t code) override;
  void setAdvance(int) override {}

  pPtr<pBmpFontConfig> config;
  pPtr<pFrameImage> texture;  // null when the page did not load
  std::unordered_map<uint32_t, std::array<float, 4>> uvs;
};

}  // namespace zelko::render
