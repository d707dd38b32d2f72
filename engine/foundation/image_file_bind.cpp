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

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_image_file_slots(script::script_api& api) {
  api.fill("zelko::pImageFile", bind_pImageFile);
}

}  // namespace zelko
