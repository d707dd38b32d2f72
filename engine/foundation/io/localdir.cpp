/*
 * Serves files from one platform folder: each call joins the given name under root and passes it
 * to psysio. init must set root before any other call. save and remove clear the I/O server's path
 * cache, directly or through psysio, so it drops answers the change has made stale.
 */
#include "foundation/io/localdir.h"

#include <cstdio>

#include "foundation/buffer.h"
#include "foundation/file_replace.h"
#include "foundation/io/path_cache.h"
#include "foundation/io/psysio.h"
#include "foundation/log.h"

namespace zelko::io {

// The mount name is not used. The result is false for a null text or when the folder chain cannot
// be made, and root then stays unset.
bool flocaldir::init(const char*, const char* text) {
  if (!text) return false;
  psysio::makeDirs(text, false);
  if (!psysio::directoryExist(text)) return false;
  root.assign(text);
  return true;
}

bool flocaldir::exist(const char* file, int32_t mtime, bool) {
  std::string full = under_root(file);
  // fileExist runs first, so getFileMTime is never asked about a missing file. An mtime of 0
  // accepts any existing regular file; with 100, a file stamped 99 counts as missing.
  return psysio::fileExist(full.c_str()) && psysio::getFileMTime(full.c_str()) >= mtime;
}

int32_t flocaldir::getFileTime(const char* file) {
  // A missing file gives 0, since getFileMTime answers 0 when stat fails.
  return static_cast<int32_t>(psysio::getFileMTime(under_root(file).c_str()));
}

pPtr<pBuffer> flocaldir::open(const char* file, int32_t) {
  std::string full = under_root(file);
  pPtr<pBuffer> buf = psysio::read_file(full.c_str());
  if (!buf) log_message("io", "localdir.open:%s : %s => %d\n", root.str(), full.c_str(), 0);
  return buf;
}

bool flocaldir::save(pBuffer* buffer, const char* file, int32_t mtime) {
  std::string full = under_root(file);
  log_message("io", "save %s", full.c_str());
  psysio::makeDirs(full.c_str(), true);
  // Written beside the file and renamed over it: a loader worker reading the
  // file meanwhile gets the old bytes or the new ones, never the new file's
  // first part passed off as the whole.
  const bool has_bytes = buffer && buffer->size() > 0;
  const replace_result written =
      replace_file(full, has_bytes ? buffer->getData() : nullptr,
                   has_bytes ? static_cast<size_t>(buffer->size()) : 0, 0700);
  // The cache is cleared before the result is checked, so it is dropped on failure as well as on
  // success.
  path_cache_clear();
  if (written == replace_result::no_temporary) {
    log_message("io", "localdir.save open file %s failed\n", full.c_str());
    return false;
  }
  if (written != replace_result::done) {
    log_message("io", "localdir.save write file %s failed", full.c_str());
    return false;
  }
  if (mtime != 0) psysio::setFileMTime(full.c_str(), mtime);
  return true;
}

bool flocaldir::remove(const char* file) {
  std::string full = under_root(file);
  // A folder is removed with its whole tree, and only then is a plain file tried.
  if (psysio::directoryExist(full.c_str())) {
    if (psysio::removeAll(full.c_str(), true)) return true;
    console_print("localdir.remove delete directory fail %s\n", full.c_str());
    return false;
  }
  if (psysio::fileExist(full.c_str())) {
    if (psysio::removeFile(full.c_str())) return true;
    console_print("localdir.remove delete file fail %s\n", full.c_str());
    return false;
  }
  console_print("localdir.remove path not found %s\n", full.c_str());
  return false;
}

}  // namespace zelko::io
