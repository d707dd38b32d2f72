#include "foundation/ref.h"

namespace zelko {

void pRef::destroy() { delete this; }

pRef::~pRef() {
  // Deleting an object that still has owners leaves them dangling.
  ZELKO_ASSERT(ref_ <= 0 && "pRef:ref_ < 0 while destructure");
}

}  // namespace zelko
