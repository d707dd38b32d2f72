#include "foundation/io/rooted_filesystem.h"

#include "foundation/io/fpath.h"
#include "foundation/text.h"

namespace zelko::io {

std::string rooted_filesystem::under_root(const char* file) const {
  return std::string(root.str() ? root.str() : "") + "/" + (or_empty(file));
}

pString rooted_filesystem::fullPath(const fpath& path) {
  pString result;
  // assign, not the formatting constructor: a '%' in a name is no format.
  result.assign(under_root(path.path()).c_str());
  return result;
}

}  // namespace zelko::io
