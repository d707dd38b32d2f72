// The font manager as scripts receive it from the application: its three
// script operations register image and bitmap fonts.
#include "foundation/scripting/registration.h"
#include "render/font_mgr.h"

namespace {

using zelko::render::pFontMgr;

void bind_pFontMgr(zelko::script::registrar& r) {
  r.cls<pFontMgr>()
      .member<&pFontMgr::addImgFace>("addImgFace")
      .member<&pFontMgr::addBmpFace>("addBmpFace")
      .member<&pFontMgr::addBmpFace2>("addBmpFace2");
}

}  // namespace

namespace zelko::render {

// This file's registration slots; the subsystem's install function calls it.
void fill_font_mgr_slots(script::script_api& api) {
  api.fill("zelko::render::pFontMgr", bind_pFontMgr);
}

}  // namespace zelko::render
