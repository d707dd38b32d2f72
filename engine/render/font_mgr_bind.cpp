// The font manager as scripts receive it from the application. Its script
// operations register image and bitmap fonts, which come with those fonts.
#include "foundation/scripting/registration.h"
#include "render/font_mgr.h"

namespace {

void bind_pFontMgr(zelko::script::registrar& r) { r.cls<zelko::render::pFontMgr>(); }

}  // namespace

ZELKO_REGISTRATION_SLOT("zelko::render::pFontMgr", bind_pFontMgr)
