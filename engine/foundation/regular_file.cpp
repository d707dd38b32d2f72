#include "foundation/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/log.h"

namespace zelko {

namespace {

void report(const char* path, mode_t mode, const char* tag) {
  log_message(tag ? tag : "io", "%s is %s, not a regular file: not opened", path,
              file_kind_name(mode));
}

// True when an entry that is not a regular file stands at path (links
// followed); its mode is left in mode.
bool not_a_regular_file(const char* path, mode_t& mode) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  mode = st.st_mode;
  return !S_ISREG(st.st_mode);
}

int refuse(const char* path, mode_t mode, const char* tag, bool* refused) {
  report(path, mode, tag);
  if (refused) *refused = true;
  errno = EINVAL;
  return -1;
}

}  // namespace

const char* file_kind_name(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a folder";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFLNK:
      return "a symbolic link";
    default:
      return "an entry of unknown kind";
  }
}

int open_regular_file(const char* path, int flags, unsigned mode, const char* tag, bool* refused) {
  if (refused) *refused = false;
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  // Not even opened when it is already known to be something else: opening
  // some devices does something by itself.
  mode_t kind = 0;
  if (not_a_regular_file(path, kind)) return refuse(path, kind, tag, refused);
  int fd;
  do {
    fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A FIFO without a reader or a socket fails a non-blocking open (ENXIO),
    // a folder one for writing (EISDIR): say what stands there.
    const int error = errno;
    if (not_a_regular_file(path, kind)) return refuse(path, kind, tag, refused);
    errno = error;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(path, st.st_mode, tag, refused);
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool read_regular_file(const char* path, const char* tag, size_t limit, std::string& bytes, bool* too_large) {
  bytes.clear();
  if (too_large) *too_large = false;
  const int fd = open_regular_file(path, O_RDONLY, 0, tag);
  if (fd < 0) return false;
  char chunk[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (static_cast<size_t>(n) > limit - bytes.size()) {
      if (too_large) *too_large = true;
      ok = false;
      break;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

bool regular_file_or_missing(const char* path, const char* tag) {
  mode_t kind = 0;
  if (!path || !not_a_regular_file(path, kind)) return true;
  report(path, kind, tag);
  return false;
}

}  // namespace zelko
