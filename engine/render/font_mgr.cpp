#include "render/font_mgr.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

#include "foundation/assert.h"
#include "foundation/digest.h"
#include "foundation/log.h"
#include "render/font.h"

namespace zelko::render {

pFontMgr::pFontMgr(pRenderServer* render) : render_(render) {
  ZELKO_ASSERT(instance_ == nullptr);
  instance_ = this;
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
  instance_ = nullptr;
}

bool pFontMgr::addFace(const char* name, const char* path, int index) {
  const char* n = name ? name : "";
  const char* p = path ? path : "";
  if (!library) {
    log_message("font", "FT_New_Memory_Face failed %d. %s(%s)", -1, n, p);
    return false;
  }
  FT_Face face = nullptr;
  FT_Error err = FT_New_Face(library, p, index, &face);
  if (err != 0 && index != 0) err = FT_New_Face(library, p, 0, &face);
  if (err != 0) {
    log_message("font", "FT_New_Memory_Face failed %d. %s(%s)", err, n, p);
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
  const char* n = name ? name : "";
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
  pPtr<pFontBase> font(new pFont(f, n, size, style));
  fonts[h2] = font;
  return font.get();
}

void pFontMgr::addFont(const char* name, pFontBase* font) {
  fonts[hash_string(name ? name : "", 0)] = font;
}

}  // namespace zelko::render
