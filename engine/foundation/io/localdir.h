// A plain platform folder mounted as a file system, through psysio.
// Holds no mutable state after init; safe from any thread. Two threads saving
// the same file at once race at the platform level (the last write wins).
#pragma once

#include "foundation/io/rooted_filesystem.h"

namespace zelko::io {

class flocaldir : public rooted_filesystem {
 public:
  // Creates the folder chain when missing; false when it still is not there.
  bool init(const char* mount, const char* text) override;
  // A regular file (not a folder) whose mtime is at least mtime.
  bool exist(const char* file, int32_t mtime, bool check) override;
  int32_t getFileTime(const char* file) override;
  pPtr<pBuffer> open(const char* file, int32_t hint) override;
  // Creates the folders, writes the whole buffer beside the file and renames
  // it over the file (readers see the old bytes or the new ones), stamps
  // mtime when not 0. A failed write leaves the old file as it was.
  bool save(pBuffer* buffer, const char* file, int32_t mtime) override;
  bool remove(const char* file) override;
};

}  // namespace zelko::io
