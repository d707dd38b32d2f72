// Building blocks the file-system kinds share: a root that every file sits
// below (a platform folder, or a remote folder for HTTP), and the refusal to
// write of the read-only kinds.
//
// Same threads and ownership as ffilesystem: the root is set by init, before
// the file system is shared, and only read after.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/io/ffilesystem.h"
#include "foundation/text.h"

namespace zelko::io {

class rooted_filesystem : public ffilesystem {
 public:
  // root + "/" + the path's relative part.
  pString fullPath(const fpath& path) override;

  // The root, without a trailing "/"; empty until init sets it.
  pString root;

 protected:
  // root + "/" + file; a null file counts as the empty text.
  std::string under_root(const char* file) const;
};

// A file system kind that serves files but never writes them: save and
// remove change nothing and answer false.
template <class Base>
class read_only_filesystem : public Base {
 public:
  bool save(pBuffer*, const char*, int32_t) override { return false; }
  bool remove(const char*) override { return false; }
};

}  // namespace zelko::io
