// The frame-pack patchers, published as static functions of the class
// zelko.pImageFile (no creator: scripts never hold a frame pack).
#include "foundation/image_file.h"
#include "foundation/scripting/registration.h"

namespace {

void bind_pImageFile(zelko::script::registrar& r) {
  r.cls<zelko::pImageFile>()
      .static_fn<&zelko::pImageFile::editKeyPoint>("editKeyPoint")
      .static_fn<&zelko::pImageFile::editSpeed>("editSpeed");
}

}  // namespace

ZELKO_REGISTRATION_SLOT("zelko::pImageFile", bind_pImageFile)
