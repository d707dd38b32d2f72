// The font manager: the FreeType library, the registered font faces (opened
// by native file path) and every font made so far.
//
// One instance, made by the application after the render server and kept
// for the whole run; fonts reach it through instance() for the fallback face
// and for the render server that makes the glyph atlas.
// Ownership: the manager owns the faces and keeps a counted handle of every
// font until it ends; getFont hands out plain pointers.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/ref.h"
#include "foundation/scripting/proc_info.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace zelko::render {

class pFontBase;
class pRenderServer;

class pFontMgr {
 public:
  // render makes the glyph atlas; it must outlive every font.
  explicit pFontMgr(pRenderServer* render);
  ~pFontMgr();
  pFontMgr(const pFontMgr&) = delete;
  pFontMgr& operator=(const pFontMgr&) = delete;

  // The engine context's font manager (engine_context().fontMgr()).
  static pFontMgr* instance();

  // Opens a face file (native path) and registers it under name, replacing
  // any face of that name. False, with a log line, when it cannot be opened
  // or has no Unicode charmap.
  bool addFace(const char* name, const char* path, int index);
  // A font of the named face at size and style (made on first request), an
  // image or bitmap font registered under name, or null without any face.
  pFontBase* getFont(const char* name, int size, int style);
  // Keeps font under the hash of name (image and bitmap fonts).
  void addFont(const char* name, pFontBase* font);

  // Script operations: register an image or bitmap font under name, which
  // getFont then answers at every size and style. Each refuses a name
  // already registered; their messages go to standard output.
  // A digit strip (pImgFont) of size with the given glyph cell.
  bool addImgFace(const char* name, const char* texture, int size, int glyph_width, int glyph_height);
  // An image with a JSON glyph table (pBmpFont) registered at size.
  bool addBmpFace(const char* name, const char* texture, const char* json, int size);
  // A BMFont-style JSON description (pBmpFont2) whose page is found under
  // the "font" mount.
  bool addBmpFace2(const char* name, const char* json);

  pRenderServer* render_server() const { return render_; }

 private:
  FT_LibraryRec_* library = nullptr;
  std::map<std::string, FT_FaceRec_*> faces;
  std::map<uint32_t, pPtr<pFontBase>> fonts;
  // Faces replaced under their name: fonts made from them still draw from
  // them until the manager ends.
  std::vector<FT_FaceRec_*> retired_;
  // Face names asked for but not registered, each logged once.
  std::set<std::string> unknown_faces_;
  pRenderServer* render_;

};

}  // namespace zelko::render

// Scripts reach the font manager through the application, without owning it.
ZELKO_SCRIPT_VALUE(zelko::render::pFontMgr, void)
