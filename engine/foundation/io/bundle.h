// A folder inside the application bundle ("bundle:sub") or the Documents
// folder ("appdoc:sub") mounted as a file system. The roots come from the
// platform paths provider (platform/paths.h). Holds no mutable state after
// init; safe from any thread. Log lines go to the system log under "fbundle".
#pragma once

#include "foundation/io/rooted_filesystem.h"

namespace zelko::io {

class fbundle : public rooted_filesystem {
 public:
  // Always true: the folder need not exist until something is saved there.
  bool init(const char* mount, const char* text) override;
  // Any item (a folder counts) whose mtime is at least mtime.
  bool exist(const char* file, int32_t mtime, bool check) override;
  pPtr<pBuffer> open(const char* file, int32_t hint) override;
  // Writes the whole buffer (replacing the file in one step, so readers see
  // the old or the new file, never a part) and dates it mtime (0 included).
  bool save(pBuffer* buffer, const char* file, int32_t mtime) override;
  // Removes the file, or a folder with everything in it.
  bool remove(const char* file) override;

 private:
  std::string item(const char* file) const;
};

}  // namespace zelko::io
