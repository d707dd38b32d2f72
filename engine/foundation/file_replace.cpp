/*
 * Writes new content to a mkstemp temporary beside the target and renames it over the target only
 * after a full write and a clean close. On failure the temporary is unlinked and the failing
 * call's errno is restored.
 */
#include "foundation/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zelko {

namespace {

bool write_all(int fd, const void* bytes, size_t count) {
  const auto* p = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd, p, count);
    // A write cut short by a signal is retried. A zero-byte write counts as failure, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

replace_result replace_file(const std::string& path, const void* bytes, size_t count,
                            unsigned mode) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return replace_result::no_temporary;
  ::fchmod(fd, static_cast<mode_t>(mode));
  bool ok = count == 0 || (bytes && write_all(fd, bytes, count));
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (ok) return replace_result::done;
  ::unlink(temp.c_str());
  // unlink may change errno, so the saved error is put back.
  errno = error;
  return replace_result::not_written;
}

}  // namespace zelko
