// Fonts: the font interface with its glyph records, and the FreeType font
// whose glyphs share one A8 atlas texture of 512 x 1024 pixels, filled shelf
// by shelf.
//
// Ownership: fonts are counted and kept by the font manager until it ends;
// glyph records live as long as their font and their addresses stay valid
// (text nodes keep pointers to them). The atlas exists while at least one
// FreeType font does; it is made through the render server of the font
// manager and must be released (releaseAtlas) before that server ends.
// Threads: main thread only.
// Units: pixels; UVs in texture coordinates (0..1).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/fcounter.h"
#include "foundation/ref.h"
#include "render/render_server.h"

struct FT_FaceRec_;

namespace zelko::render {

class pFontBase : public pRef {
 public:
  // One glyph; all fields zero in a new record.
  class glyph {
   public:
    glyph() = default;
    glyph(const glyph&) = delete;
    glyph& operator=(const glyph&) = delete;
    virtual ~glyph() { counter_.dec(); }
    virtual const char* className() { return "glyph"; }

    uint16_t code = 0;
    int16_t advance = 0;     // pen advance
    int16_t cellHeight = 0;  // FreeType fonts: equal to height
    int16_t width = 0;       // box width
    int16_t height = 0;      // box height
    int16_t bearingX = 0;    // pen position to the box's left edge
    int16_t bearingY = 0;    // baseline up to the box's top edge
    float bitmapWidth = 0;   // quad width (FreeType fonts: the padded bitmap width)
    float bitmapHeight = 0;
    int16_t xadvance = 0;    // advance override; 0: none
    int32_t key = 0;         // font id | code << 16; -1: a glyph without pixels
    pPtr<pTextureData> bitmap;  // rendered A8 pixels waiting to be packed

   private:
    fcounter counter_{"glyph", static_cast<int>(sizeof(glyph))};
  };

  pFontBase() = default;
  ~pFontBase() override = default;

  // The record of code (never null); with render, its pixels are made and
  // placed in the font's texture when they have no place yet.
  virtual glyph* getGlyph(uint16_t code, bool render) = 0;
  // The texture the glyph UVs refer to, uploaded first when needed.
  virtual pPtr<pRenderTexture> getTexture() = 0;
  // (u0, v0, u1, v1), or null while the glyph has no place in the texture.
  virtual const float* getGlyphUV(uint16_t code) = 0;
  virtual void setAdvance(int advance) = 0;
  virtual void setTargetSize(int size) { (void)size; }
  // xadvance when above 0, else the larger of advance and width.
  virtual int16_t getAdvance(glyph* g);

  std::map<uint16_t, glyph> glyphs;
  uint16_t size = 0;
  uint16_t style = 0;  // embolden level, 0 regular
  std::string name;
  int32_t ascent = 0;
  int32_t lineHeight = 0;
};

class pFont : public pFontBase {
 public:
  // face belongs to the font manager and outlives the font.
  pFont(FT_FaceRec_* face, const char* name, int size, int style);
  ~pFont() override;

  glyph* getGlyph(uint16_t code, bool render) override;
  pPtr<pRenderTexture> getTexture() override;
  const float* getGlyphUV(uint16_t code) override;
  void setAdvance(int) override {}

  uint32_t fontId() const { return fontId_; }
  bool outlineOnly() const { return outlineOnly_; }

  // How many times the atlas was cleared (never reset): a change tells a text
  // that every UV it took before is void.
  static int32_t getAtlasClearCount();
  // Drops the atlas; the application's teardown calls it before the render
  // server ends.
  static void releaseAtlas();
  // The atlas pixels (for inspection); null while there is no atlas.
  static pTextureData* getAtlasData();

  static constexpr int atlas_width = 512;
  static constexpr int atlas_height = 1024;

 private:
  bool loadGlyph(uint16_t code, glyph* record, bool render);
  void packGlyph(glyph* record);
  static void acquireAtlas();
  static void clearAtlas();
  static pPtr<pTextureData> createGlyphBitmap(const uint8_t* pixels, int padW, int padH);

  uint32_t fontId_ = 0;
  FT_FaceRec_* face_ = nullptr;
  bool outlineOnly_ = false;
};

}  // namespace zelko::render
