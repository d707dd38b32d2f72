// A file system mounted in the I/O server: a folder, the bundle or Documents
// folder, a resource database, or an HTTP mount.
//
// The file arguments are the relative part of a virtual path (fpath::path).
// Counted: the I/O server's mount lists and its path cache hold pPtr handles,
// so a file system in use stays alive after it is unmounted. Every kind must
// be safe to call from several threads at once (main thread and loader).
#pragma once

#include <cstdint>

#include "foundation/ref.h"
#include "foundation/text.h"

namespace zelko {
class pBuffer;
}

namespace zelko::io {

class fpath;

class ffilesystem : public pRef {
 public:
  ~ffilesystem() override = default;

  // Prepares the file system for the mounted text; false fails the mount.
  virtual bool init(const char* mount, const char* text) = 0;
  // Whether file is there with a modification time of at least mtime seconds
  // (0 accepts any); check lets a remote file system look at its stored copy.
  virtual bool exist(const char* file, int32_t mtime, bool check) = 0;
  // Platform path (or URL) of the path's relative part.
  virtual pString fullPath(const fpath& path) = 0;
  // Modification time in seconds; 0 when unknown.
  virtual int32_t getFileTime(const char* file);
  // The whole file in a new buffer at position 0, or null when it is not there.
  virtual pPtr<pBuffer> open(const char* file, int32_t hint) = 0;
  // Writes the buffer's bytes as file and stamps mtime; false when nothing or
  // not all of it was written.
  virtual bool save(pBuffer* buffer, const char* file, int32_t mtime) = 0;
  virtual bool remove(const char* file) = 0;

  // The mounted text this file system was created from (set by the server
  // after a successful init; unmounting matches on it).
  pString path;
};

// Creates the file system for an "httpfs:" text; installed by the HTTP file
// system's unit. Null (the default) makes such mounts fail.
using http_filesystem_factory = ffilesystem* (*)();
void set_http_filesystem_factory(http_filesystem_factory factory);

}  // namespace zelko::io
