/*
 * Turns code points into glyph records from a FreeType face, falling back to the "Heiti" font for
 * codes the face lacks, and renders their pixels as A8 bitmaps padded to multiples of 4. Every
 * pFont packs those bitmaps shelf by shelf into one shared atlas, whose UVs are keyed by font id |
 * code << 16. The atlas lives while atlasUsers counts live fonts. getGlyph with render loads,
 * packs and drops the bitmap, getTexture uploads the atlas, and getGlyphUV reads the packed place.
 * An overflow clears the atlas at most once between uploads.
 */
#include "render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "foundation/digest.h"
#include "foundation/log.h"
#include "render/font_mgr.h"
#include "render/render_server.h"

namespace zelko::render {

namespace {

// The one atlas every FreeType font shares.
struct atlas_state {
  pPtr<pTextureData> atlasData;
  pPtr<pRenderTexture> atlasTexture;
  bool atlasDirty = true;
  // Glyph key to (u0, v0, u1, v1); a key missing here means the glyph has no place in the atlas.
  std::unordered_map<uint32_t, std::array<float, 4>> glyphUVs;
  // Left edge of the next glyph on the current shelf.
  float cursorX = 0;
  float shelfY = 0;
  // One row below the tallest glyph placed on the current shelf: where the next shelf starts.
  int32_t nextShelfY = 0;
  int32_t atlasUsers = 0;
  int32_t atlasClears = 0;
  // Set by a clear, reset when the atlas is next uploaded for drawing: a text
  // that needs more than the atlas holds gets one clear and restart, then its
  // remaining glyphs wait for the next frame instead of clearing again.
  bool clearedSinceUpload = false;
  // One glyph bitmap during expansion; grows to the largest glyph met.
  std::vector<uint8_t> glyphScratch = std::vector<uint8_t>(16384);

  // Packing starts again at the top left (one pixel of border) with no
  // glyph placed; the texture must be uploaded again.
  void restartPacking() {
    atlasDirty = true;
    cursorX = 1;
    shelfY = 1;
    nextShelfY = 0;
    glyphUVs.clear();
  }
};

atlas_state& atlas() {
  // Made on first use and never deleted, so it stays reachable however late a font ends.
  static atlas_state* a = new atlas_state;
  return *a;
}

}  // namespace

int16_t pFontBase::getAdvance(glyph* g) {
  if (!g) return 0;
  // With no override, advance 7 and width 9 give 9.
  if (g->xadvance > 0) return g->xadvance;
  return g->advance > g->width ? g->advance : g->width;
}

pFont::pFont(FT_FaceRec_* face, const char* font_name, int font_size, int font_style) {
  name = font_name ? font_name : "";
  size = static_cast<uint16_t>(font_size);
  style = static_cast<uint16_t>(font_style);
  face_ = face;
  char key[512];
  std::snprintf(key, sizeof key, "%s-%d-%d", name.c_str(), font_size, font_style);
  fontId_ = hash_string(key, 0) >> 16;
  // Every face name but "song" loads from outlines only; "song" loads monochrome hinted glyphs.
  outlineOnly_ = name != "song";
  if (face_ && FT_Set_Pixel_Sizes(face_, 0, size) == 0) {
    // Metrics are 26.6 fixed point: 1088 >> 6 is 17 pixels. If the size cannot be set, ascent and
    // lineHeight stay 0.
    ascent = static_cast<int32_t>(face_->size->metrics.ascender >> 6);
    lineHeight = static_cast<int32_t>(face_->size->metrics.height >> 6);
  }
  acquireAtlas();
}

pFont::~pFont() {
  atlas_state& a = atlas();
  // The old count is compared: the font that takes the count down from 1 releases the atlas, and
  // releaseAtlas sets the count back to 0.
  if (a.atlasUsers-- <= 1) releaseAtlas();
}

void pFont::acquireAtlas() {
  atlas_state& a = atlas();
  // Only the first font makes the atlas; without a render server atlasData stays null, so
  // packGlyph places nothing and every UV lookup gives null.
  if (a.atlasUsers == 0) {
    pFontMgr* mgr = pFontMgr::instance();
    pRenderServer* render = mgr ? mgr->render_server() : nullptr;
    if (render) {
      a.atlasData = render->new_texture_data(atlas_width, atlas_height, pf_a8);
      a.atlasTexture = render->new_texture(atlas_width, atlas_height, pf_a8);
    } else {
      log_message("font", "atlas: no render server, glyphs get no pixels");
    }
    a.restartPacking();
    a.clearedSinceUpload = false;
  }
  ++a.atlasUsers;
}

void pFont::releaseAtlas() {
  atlas_state& a = atlas();
  a.atlasData.release();
  a.atlasTexture.release();
  a.atlasUsers = 0;
  a.glyphUVs.clear();
  a.atlasDirty = true;
  a.cursorX = 0;
  // nextShelfY and clearedSinceUpload are left as they are; acquireAtlas resets them when the next
  // font comes.
  a.shelfY = 0;
}

int32_t pFont::getAtlasClearCount() { return atlas().atlasClears; }

pTextureData* pFont::getAtlasData() { return atlas().atlasData.get(); }

void pFont::clearAtlas() {
  atlas_state& a = atlas();
  // Counted before the restart, so a text that sees the count change knows every UV it took is
  // gone.
  ++a.atlasClears;
  a.restartPacking();
  a.clearedSinceUpload = true;
  lock_record rec;
  if (a.atlasData && a.atlasData->lock(&rec)) {
    std::memset(rec.bits, 0, static_cast<size_t>(atlas_width) * atlas_height);
    a.atlasData->unlock();
  }
}

pFontBase::glyph* pFont::getGlyph(uint16_t code, bool render) {
  auto it = glyphs.find(code);
  // A cached record is returned as it is unless pixels are asked for; a key of -1 has none to
  // make, so it is returned too.
  if (it != glyphs.end() && (!render || it->second.key == -1)) return &it->second;
  glyph* g = it != glyphs.end() ? &it->second : &glyphs.try_emplace(code).first->second;
  g->code = code;
  // Font id 0x1234 and code 65 give key 0x00411234.
  g->key = static_cast<int32_t>(fontId_ | static_cast<uint32_t>(code) << 16);
  loadGlyph(code, g, render);
  if (render && g->bitmap) {
    // A glyph already packed is not placed twice; after a clear its UV is gone, so it is packed
    // again.
    if (atlas().glyphUVs.count(static_cast<uint32_t>(g->key)) == 0) packGlyph(g);
    // The bitmap is dropped even when packGlyph deferred it; the next render request renders it
    // again.
    g->bitmap.release();
  }
  return g;
}

bool pFont::loadGlyph(uint16_t code, glyph* record, bool render) {
  pFont* font = this;
  FT_UInt index = 0;
  for (;;) {
    if (!font->face_ || FT_Set_Pixel_Sizes(font->face_, 0, font->size) != 0) {
      log_message("font", "set font size error");
      return false;
    }
    index = FT_Get_Char_Index(font->face_, code);
    if (index != 0) break;
    pFontMgr* mgr = pFontMgr::instance();
    auto* f2 = mgr ? dynamic_cast<pFont*>(mgr->getFont("Heiti", font->size, 0)) : nullptr;
    // Stops when "Heiti" is missing or is this font, leaving index 0, the face's missing-glyph
    // slot.
    if (!f2 || f2 == font) break;
    font = f2;
  }
  FT_Face face = font->face_;
  int st = font->style;
  FT_Int32 flags = font->outlineOnly_ ? FT_LOAD_NO_BITMAP
                                      : (FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT);
  if (FT_Load_Glyph(face, index, flags) != 0) {
    log_message("font", "load glyph error");
    return false;
  }
  FT_GlyphSlot slot = face->glyph;
  const FT_Glyph_Metrics& m = slot->metrics;
  // 26.6 to pixels plus the embolden level: width 640 with style 1 gives 11.
  record->width = static_cast<int16_t>(m.width / 64.0f + static_cast<float>(st));
  record->height = static_cast<int16_t>(m.height / 64.0f + static_cast<float>(st));
  record->advance = static_cast<int16_t>(m.horiAdvance / 64.0f);
  record->cellHeight = record->height;
  record->bearingX = static_cast<int16_t>(m.horiBearingX / 64.0f + static_cast<float>(st));
  record->bearingY = static_cast<int16_t>(m.horiBearingY / 64.0f + static_cast<float>(st));
  if (!render) return true;
  if (record->width <= 0 || record->height <= 0) {
    // A glyph of no area (a space) is marked so getGlyph stops reloading it.
    record->key = -1;
    return false;
  }
  // Rounds up to a multiple of 4: 13 becomes 16. The limits keep the one-pixel border of the
  // packing.
  int padW = (record->width + 3) & ~3;
  int padH = (record->height + 3) & ~3;
  if (padW > atlas_width - 1 || padH > atlas_height - 2) {
    // Larger than the atlas itself: it could never be placed.
    log_message("font", "glyph %u of [%s %d]: %dx%d does not fit the %dx%d atlas", code,
                name.c_str(), size, padW, padH, atlas_width, atlas_height);
    record->key = -1;
    return false;
  }
  // Strength is in 26.6 units: 16 per level is a quarter pixel.
  if (st != 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Embolden(&slot->outline, st * 16);
  FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
  const FT_Bitmap& bm = slot->bitmap;
  // The scratch covers the bitmap whole, even where FreeType's bitmap is
  // larger than the metrics said.
  if (static_cast<int>(bm.width) > padW) padW = (static_cast<int>(bm.width) + 3) & ~3;
  if (static_cast<int>(bm.rows) > padH) padH = (static_cast<int>(bm.rows) + 3) & ~3;
  if (padW > atlas_width - 1 || padH > atlas_height - 2) {
    log_message("font", "glyph %u of [%s %d]: %dx%d does not fit the %dx%d atlas", code,
                name.c_str(), size, padW, padH, atlas_width, atlas_height);
    record->key = -1;
    return false;
  }
  std::vector<uint8_t>& scratch = atlas().glyphScratch;
  size_t need = static_cast<size_t>(padW) * padH;
  if (scratch.size() < need) scratch.resize(need);
  std::memset(scratch.data(), 0, need);
  for (unsigned r = 0; r < bm.rows; ++r) {
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
    for (unsigned c = 0; c < bm.width; ++c) {
      uint8_t v;
      // Gray bitmaps copy bytes; monochrome bits expand to 0 or 255, so column 10 reads byte 1
      // under mask 0x20.
      if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
        v = row[c];
      else
        v = (row[c / 8] & (0x80 >> (c & 7))) ? 255 : 0;
      scratch[r * static_cast<size_t>(padW) + c] = v;
    }
  }
  // Null without a render server or when the lock fails; getGlyph then packs nothing.
  record->bitmap = createGlyphBitmap(scratch.data(), padW, padH);
  record->bitmapWidth = static_cast<float>(padW);
  record->bitmapHeight = static_cast<float>(padH);
  record->xadvance = 0;
  return true;
}

pPtr<pTextureData> pFont::createGlyphBitmap(const uint8_t* pixels, int padW, int padH) {
  pFontMgr* mgr = pFontMgr::instance();
  pRenderServer* render = mgr ? mgr->render_server() : nullptr;
  if (!render) return nullptr;
  try {
    pPtr<pTextureData> data(render->new_texture_data(padW, padH, pf_a8));
    lock_record rec;
    if (!data->lock(&rec)) return nullptr;
    std::memcpy(rec.bits, pixels, static_cast<size_t>(padW) * padH);
    data->unlock();
    return data;
  } catch (const std::exception&) {
    log_message("FONT", "create tex failed!%d,%d", padW, padH);
    return nullptr;
  }
}

void pFont::packGlyph(glyph* record) {
  atlas_state& a = atlas();
  pTextureData* bitmap = record->bitmap.get();
  if (!a.atlasData || !bitmap) return;
  int w = static_cast<int>(bitmap->width());
  int h = static_cast<int>(bitmap->height());
  const float keepX = a.cursorX, keepY = a.shelfY;
  const int32_t keepNext = a.nextShelfY;
  // A glyph past the right edge starts a new shelf at nextShelfY.
  if (a.cursorX + static_cast<float>(w) > atlas_width) {
    a.cursorX = 1;
    a.shelfY = static_cast<float>(a.nextShelfY);
  }
  if (static_cast<float>(a.nextShelfY) < a.shelfY + static_cast<float>(h))
    a.nextShelfY = static_cast<int32_t>(a.shelfY + static_cast<float>(h) + 1);
  // With shelfY 1000 and h 32, nextShelfY becomes 1033, which is at least 1025: overflow. Either
  // way the glyph is not placed by this call.
  if (a.nextShelfY >= atlas_height + 1) {
    if (!a.clearedSinceUpload) {
      clearAtlas();
      log_message("font", "font texture overflow");
    } else {
      // Already cleared for this frame: the glyph waits for the next one and
      // the shelves stay as they were for glyphs that still fit. Not logged:
      // a text larger than the atlas asks for hundreds of glyphs in every
      // frame, and the clear already said that the atlas overflowed.
      a.cursorX = keepX;
      a.shelfY = keepY;
      a.nextShelfY = keepNext;
    }
    return;
  }
  lock_record dst, src;
  if (!a.atlasData->lock(&dst)) return;
  if (!bitmap->lock(&src)) {
    a.atlasData->unlock();
    return;
  }
  int x0 = static_cast<int>(a.cursorX), y0 = static_cast<int>(a.shelfY);
  for (int r = 0; r < h; ++r)
    std::memcpy(static_cast<uint8_t*>(dst.bits) + static_cast<ptrdiff_t>(y0 + r) * dst.pitch + x0,
                static_cast<const uint8_t*>(src.bits) + static_cast<ptrdiff_t>(r) * src.pitch,
                static_cast<size_t>(w));
  bitmap->unlock();
  a.atlasData->unlock();
  a.atlasDirty = true;
  // With cursorX 1, shelfY 1, w 16 and h 20: (1/512, 1/1024, 17/512, 21/1024).
  a.glyphUVs[static_cast<uint32_t>(record->key)] = {
      a.cursorX / atlas_width, a.shelfY / atlas_height, (a.cursorX + static_cast<float>(w)) / atlas_width,
      (a.shelfY + static_cast<float>(h)) / atlas_height};
  // One pixel of gap keeps neighbours from bleeding into each other under filtering.
  a.cursorX = a.cursorX + static_cast<float>(w) + 1;
}

pPtr<pRenderTexture> pFont::getTexture() {
  atlas_state& a = atlas();
  if (!a.atlasTexture) return nullptr;
  if (a.atlasDirty || a.atlasTexture->is_content_lost()) {
    // A failed upload leaves the atlas dirty, so the next call tries again.
    if (a.atlasTexture->update(a.atlasData.get(), nullptr, 0, 0)) a.atlasDirty = false;
  }
  // Uploading for drawing lets the next overflow clear again.
  a.clearedSinceUpload = false;
  return a.atlasTexture;
}

const float* pFont::getGlyphUV(uint16_t code) {
  auto& uvs = atlas().glyphUVs;
  // Null until packGlyph has placed the glyph, including after a clear.
  auto it = uvs.find(fontId_ | static_cast<uint32_t>(code) << 16);
  return it == uvs.end() ? nullptr : it->second.data();
}

}  // namespace zelko::render
