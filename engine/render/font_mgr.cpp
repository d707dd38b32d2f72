#include "render/font_mgr.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>

#include "foundation/assert.h"
#include "foundation/buffer.h"
#include "foundation/digest.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/json/value.h"
#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "foundation/text.h"
#include "render/bmp_font2.h"
#include "render/font.h"
#include "render/img_font.h"

namespace zelko::render {

pFontMgr::pFontMgr(pRenderServer* render) : render_(render) {
  ZELKO_ASSERT(engine_context().fontMgr() == nullptr);
  engine_context().setFontMgr(this);
  FT_Error err = FT_Init_FreeType(&library);
  if (err != 0) {
    log_message("font", "FT_Init_FreeType failed:%d", err);
    library = nullptr;
  }
}

pFontMgr::~pFontMgr() {
  fonts.clear();
  for (auto& [name, face] : faces) FT_Done_Face(face);
  for (FT_Face face : retired_) FT_Done_Face(face);
  faces.clear();
  retired_.clear();
  if (library) FT_Done_FreeType(library);
  if (engine_context().fontMgr() == this) engine_context().setFontMgr(nullptr);
}

pFontMgr* pFontMgr::instance() { return engine_context().fontMgr(); }

bool pFontMgr::addFace(const char* name, const char* path, int index) {
  const char* n = or_empty(name);
  const char* p = or_empty(path);
  if (!library) {
    log_message("font", "FT_New_Memory_Face failed %d. %s(%s)", -1, n, p);
    return false;
  }
  // FreeType opens the file by its name and would wait for ever on a FIFO.
  if (!regular_file_or_missing(p, "font")) return false;
  FT_Face face = nullptr;
  FT_Error err = FT_New_Face(library, p, index, &face);
  if (err != 0 && index != 0) err = FT_New_Face(library, p, 0, &face);
  if (err != 0) {
    log_message("font", "FT_New_Memory_Face failed %d. %s(%s)", err, n, p);
    return false;
  }
  // Glyphs are rendered from outlines at any pixel size: a face of fixed
  // bitmap sizes only (a damaged or wrong file under a face's name) would
  // refuse every size and leave its texts empty, so it is not taken and the
  // name keeps the face it had, or falls back like any unknown name.
  if (!FT_IS_SCALABLE(face)) {
    log_message("font", "%s(%s): no outlines, only bitmaps of fixed sizes: the face is not registered", n, p);
    FT_Done_Face(face);
    return false;
  }
  err = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (err != 0) {
    log_message("font", "FT_Select_Charmap %d. %s", err, n);
    FT_Done_Face(face);
    return false;
  }
  auto it = faces.find(n);
  if (it != faces.end()) {
    retired_.push_back(it->second);
    it->second = face;
  } else {
    faces.emplace(n, face);
  }
  return true;
}

pFontBase* pFontMgr::getFont(const char* name, int size, int style) {
  const char* n = or_empty(name);
  auto found = fonts.find(hash_string(n, 0));
  if (found != fonts.end()) return found->second.get();
  char key[512];
  std::snprintf(key, sizeof key, "%s-%d-%d-%d", n, size, 0, style);
  uint32_t h2 = hash_string(key, 0);
  found = fonts.find(h2);
  if (found != fonts.end()) return found->second.get();
  if (faces.empty()) return nullptr;
  auto face = faces.find(n);
  // An unknown face name draws from the first face in name order.
  FT_Face f = face != faces.end() ? face->second : faces.begin()->second;
  if (face == faces.end() && unknown_faces_.insert(n).second) {
    std::string known;
    for (const auto& [name_of, unused] : faces) known += (known.empty() ? "\"" : ", \"") + name_of + "\"";
    log_message("font", "no face named \"%s\": drawing with \"%s\" (the faces: %s)", n,
                faces.begin()->first.c_str(), known.c_str());
  }
  pPtr<pFontBase> font(new pFont(f, n, size, style));
  fonts[h2] = font;
  return font.get();
}

void pFontMgr::addFont(const char* name, pFontBase* font) {
  fonts[hash_string(or_empty(name), 0)] = font;
}


bool pFontMgr::addImgFace(const char* name, const char* texture, int size, int glyph_width,
                          int glyph_height) {
  if (fonts.count(hash_string(or_empty(name), 0))) {
    console_print("font: already added, %s, %s, %d\n", or_empty(name), or_empty(texture), size);
    return false;
  }
  pPtr<pFrameImage> image = load_frame_image(texture);
  if (!image) {
    console_print("font: load texture fail, %s, %s, %d\n", or_empty(name), or_empty(texture), size);
    return false;
  }
  pPtr<pImgFont> font(new pImgFont(size, image));
  font->glyphWidth = glyph_width;
  font->glyphHeight = glyph_height;
  font->name = or_empty(name);
  addFont(name, font.get());
  return true;
}

bool pFontMgr::addBmpFace(const char* name, const char* texture, const char* json, int size) {
  if (fonts.count(hash_string(or_empty(name), 0))) {
    console_print("font: already added, %s, %s, %s, %d\n", or_empty(name), or_empty(texture), or_empty(json), size);
    return false;
  }
  pPtr<pFrameImage> image = load_frame_image(texture);
  if (!image) {
    console_print("font: load texture fail, %s, %s, %d\n", or_empty(name), or_empty(texture), size);
    return false;
  }
  // The font cannot work without its glyph table: a table that cannot be
  // read or is no JSON object registers nothing.
  io::pIOServer* io = engine_context().ioServer();
  pPtr<pBuffer> bytes = io && json ? io->open(json) : nullptr;
  pValue table;
  pValue::parse_error cut;
  bool whole = true;
  bool readable = bytes != nullptr;
  if (readable) {
    try {
      whole = table.parse(bytes->getData(), &cut);
      readable = table.type() == objectValue;
    } catch (const std::exception&) {
      readable = false;
    }
  }
  if (!readable) {
    console_print("font: load glyph table fail, %s, %s\n", or_empty(name), or_empty(json));
    return false;
  }
  // A table cut short or broken part way still serves the glyphs above the
  // fault; the ones after it draw without pixels, so the file is named.
  if (!whole)
    log_message("font", "%s:%d:%d: %s (the glyph table is read up to there)", json, cut.line, cut.column,
                cut.message.c_str());
  pPtr<pBmpFont> font(new pBmpFont(size, image, table));
  font->name = or_empty(name);
  addFont(name, font.get());
  return true;
}

bool pFontMgr::addBmpFace2(const char* name, const char* json) {
  if (fonts.count(hash_string(or_empty(name), 0))) {
    console_print("font: already added, %s, %s\n", or_empty(name), or_empty(json));
    return false;
  }
  pPtr<pBmpFontConfig> config(new pBmpFontConfig());
  if (!config->parse(json)) return false;
  std::string page = std::string("font:") + or_empty(config->page.c_str());
  pPtr<pFrameImage> image = load_frame_image(page.c_str());
  pPtr<pBmpFont2> font(new pBmpFont2(config, image));
  font->name = or_empty(name);
  addFont(name, font.get());
  return true;
}

}  // namespace zelko::render
