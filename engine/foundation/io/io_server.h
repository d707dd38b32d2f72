// The virtual file system: mount names mapped to ordered lists of file
// systems, searched first to last, plus the process-wide path cache.
//
// One instance per process (pSingleton), made by the application and kept for
// the whole run; scripts receive it from the application object.
// Threads: called at once from the main thread, the loader's dispatcher
// (exist) and its workers (open, save, remove). The mount table is guarded by
// one mutex held only while it is read or changed; the file-system calls run
// outside it on counted handles taken under it, so an unmount on another
// thread never destroys a file system in use.
// Paths are virtual paths "mount:relative" (fpath); mtimes are whole seconds
// since 1970-01-01 UTC.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/io/ffilesystem.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "foundation/text.h"

namespace zelko {
class pBuffer;
}

namespace zelko::io {

class fpath;

class pIOServer : public script::pScriptable, public pSingleton<pIOServer> {
 public:
  pIOServer();
  ~pIOServer() override;

  // The process's I/O server: the engine context's (engine_context().ioServer(),
  // which engine code reads directly); the scripts' way to it.
  static pIOServer* instance();

  // Mounts every ";"-separated text of list under name; a text that fails is
  // logged and skipped. Returns how many were added. mount appends each,
  // mountFront inserts each at the front (so "a;b" ends up b, a, old...).
  unsigned mount(const char* name, const char* list);
  unsigned mountFront(const char* name, const char* list);
  // The same with "appdoc:tmp/" + sub (the downloaded copies).
  unsigned mountUpdate(const char* name, const char* sub);
  unsigned mountUpdateFront(const char* name, const char* sub);
  // Removes every file system of name whose mounted text equals text.
  bool unmountDevice(const char* name, const char* text);
  bool unmountUpdate(const char* name, const char* sub);

  // The first file system of the path's mount that has it; null when none.
  // The buffer is new: the caller's handle is its only owner.
  pPtr<pBuffer> open(const char* path);
  // Whether the file is there with mtime at least mtime; the answer (also a
  // negative one) is remembered in the path cache for this exact text.
  bool exist(const char* path, int32_t mtime, bool check);
  // Offers the file to the mount's file systems in order; true at the first
  // that wrote it whole. Empties the path cache.
  bool save(pBuffer* buffer, const char* path, int32_t mtime);
  bool remove(const char* path);
  int32_t getFileTime(const char* path);
  void cleanAllFileCache();
  // Platform path of the file, or the text itself when no file system has it.
  pString getFullPath(const char* path);
  // Platform path of the "tmp" mount's first folder, ending in "/"; "tmp/"
  // without one.
  pString getTmpPath();

  // The mounted texts of name, in search order (for reports and tests).
  std::vector<std::string> mountedTexts(const char* name);

 private:
  unsigned mountPaths(const char* name, const char* list, bool append);
  unsigned mountUpdatePaths(const char* name, const char* sub, bool append);
  std::list<pPtr<ffilesystem>>& getMountList(const std::string& name);
  // Parses text and checks it; false (logged) for a path that climbs out of
  // its mount. Every access operation passes through here.
  bool resolve(const char* text, fpath& out);
  // Snapshot of the file systems of a mount, taken under the table's mutex.
  bool mount_snapshot(const char* name, std::vector<pPtr<ffilesystem>>& out);

  std::mutex mutex_;
  std::map<std::string, std::list<pPtr<ffilesystem>>> mounts_;
};

}  // namespace zelko::io

ZELKO_SCRIPT_CLASS(zelko::io::pIOServer, void)
