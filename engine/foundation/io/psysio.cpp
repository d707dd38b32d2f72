/*
 * Wraps POSIX calls for the I/O server: opening, reading and writing through integer handles,
 * making folders, existence and time queries, removal, listing and whole-file reads. Each call
 * here that can change what is on disk (writable opens, setFileMTime, removeFile, removeAll)
 * clears the path cache so the server asks again. read_file chains openFile, get_file_size and
 * read, and closes the handle on each of its paths.
 */
#include "foundation/io/psysio.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/assert.h"
#include "foundation/buffer.h"
#include "foundation/io/path_cache.h"
#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "foundation/text.h"

namespace zelko::io::psysio {

int32_t openFile(const char* path, int mode) {
  // Regular files only, opened without waiting: a FIFO, socket, device or
  // folder at the name is refused with one line (see regular_file.h).
  int fd = -1;
  switch (mode) {
    // Mode 2 makes the missing folders first; if they cannot be made, nothing is opened.
    case 2:
      if (!makeDirs(path, true)) return 0;
      fd = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0700, "io");
      break;
    case 3:
      fd = open_regular_file(path, O_RDWR | O_CREAT | O_APPEND, 0700, "io");
      // O_APPEND already sends writes to the end; the seek also moves the read position there.
      if (fd >= 0) ::lseek(fd, 0, SEEK_END);
      break;
    case 4:
      fd = open_regular_file(path, O_RDWR, 0, "io");
      break;
    default:
      fd = open_regular_file(path, O_RDONLY, 0, "io");
      break;
  }
  if (fd < 0) return 0;
  // Files written here change what the I/O server's path cache may have seen.
  if (mode == 2 || mode == 3 || mode == 4) path_cache_clear();
  return fd;
}

int close_file(int32_t h) {
  // Handle 0 is openFile's failure value, so a caller must not pass it here.
  ZELKO_ASSERT(0 != h);
  return ::close(h);
}

bool write(int32_t h, const void* buf, int32_t num_bytes) {
  ZELKO_ASSERT(0 != h);
  ZELKO_ASSERT(0 != buf);
  ZELKO_ASSERT(num_bytes > 0);
  const char* p = static_cast<const char*>(buf);
  int32_t left = num_bytes;
  while (left > 0) {
    ssize_t n = ::write(h, p, static_cast<size_t>(left));
    // An interrupted call is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write also counts as a failure, otherwise the loop could repeat without end.
    if (n <= 0) {
      console_print("fio_macos_wrapper: write failed!!!\n");
      return false;
    }
    p += n;
    left -= static_cast<int32_t>(n);
  }
  return true;
}

int32_t read(int32_t h, void* buf, int32_t num_bytes) {
  ZELKO_ASSERT(0 != h);
  ZELKO_ASSERT(0 != buf);
  ZELKO_ASSERT(num_bytes > 0);
  char* p = static_cast<char*>(buf);
  int32_t got = 0;
  while (got < num_bytes) {
    ssize_t n = ::read(h, p + got, static_cast<size_t>(num_bytes - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      console_print("fio_macos_wrapper: read failed!!!\n");
      return -1;
    }
    // At end of file the count so far is returned, which may be less than num_bytes.
    if (n == 0) break;
    got += static_cast<int32_t>(n);
  }
  return got;
}

uint64_t get_file_size(int32_t h) {
  ZELKO_ASSERT(0 != h);
  struct stat st;
  if (::fstat(h, &st) != 0) {
    console_print("stat file %d error[%d]!\n", h, errno);
    // A failed fstat answers 0, and read_file treats that like an empty file.
    return 0;
  }
  return static_cast<uint64_t>(st.st_size);
}

bool makeDirs(const char* path, bool last_is_file) {
  std::string copy = or_empty(path);
  size_t last_sep = std::string::npos;
  // The loop starts at 1 so a leading separator does not ask for an empty folder name. For
  // "a/b/c.txt" it makes "a" and then "a/b".
  for (size_t i = 1; i < copy.size(); ++i) {
    if (copy[i] == '/' || copy[i] == '\\') {
      last_sep = i;
      std::string prefix = copy.substr(0, i);
      ::mkdir(prefix.c_str(), 0777);  // an existing folder is fine
    }
  }
  if (last_is_file) {
    // A bare file name needs no folder.
    if (last_sep == std::string::npos) return true;
    // With last_is_file, "a/b/c.txt" succeeds when "a/b" exists.
    return ::access(copy.substr(0, last_sep).c_str(), F_OK) == 0;
  }
  ::mkdir(copy.c_str(), 0777);
  return ::access(copy.c_str(), F_OK) == 0;
}

bool fileExist(const char* path) {
  struct stat st;
  return path && ::lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExist(const char* path) {
  struct stat st;
  return path && ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t getFileMTime(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) {
    console_print("stat file %s error\n", path ? path : "(null)");
    return 0;
  }
  return static_cast<int64_t>(st.st_mtime);
}

int setFileMTime(const char* path, int64_t seconds) {
  struct utimbuf times;
  times.actime = static_cast<time_t>(seconds);
  times.modtime = static_cast<time_t>(seconds);
  int r = ::utime(path, &times);
  // The cache is cleared even when utime fails.
  path_cache_clear();
  return r;
}

bool removeFile(const char* path) {
  bool ok = ::remove(path) == 0;
  path_cache_clear();
  return ok;
}

bool removeAll(const char* path, bool recurse) {
  if (recurse) {
    DIR* dir = ::opendir(path);
    if (!dir) return false;
    while (struct dirent* entry = ::readdir(dir)) {
      // This also skips "." and "..", which would otherwise lead back into the folder itself and
      // its parent.
      if (entry->d_name[0] == '.') continue;
      // The whole child path, however long: a cut path could name another entry.
      std::string child = std::string(path) + "/" + entry->d_name;
      struct stat st;
      if (::lstat(child.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // Failures removing children are ignored; anything left behind makes the final remove of
        // path fail.
        removeAll(child.c_str(), true);
      } else if (S_ISREG(st.st_mode)) {
        ::remove(child.c_str());
      }
    }
    ::closedir(dir);
  }
  bool ok = ::remove(path) == 0;
  path_cache_clear();
  return ok;
}

namespace {

std::vector<std::string> list_entries(const char* folder, const char* pattern, bool dirs) {
  std::vector<std::string> names;
  DIR* dir = folder ? ::opendir(folder) : nullptr;
  if (!dir) return names;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    std::string child = std::string(folder) + "/" + name;
    struct stat st;
    if (::lstat(child.c_str(), &st) != 0) continue;
    bool kind = dirs ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    // A null pattern becomes "*", and without FNM_PERIOD that matches names beginning with "."
    // too.
    if (kind && ::fnmatch(pattern ? pattern : "*", name, FNM_PATHNAME) == 0) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

std::vector<std::string> listFiles(const char* folder, const char* pattern) {
  return list_entries(folder, pattern, false);
}

std::vector<std::string> listDirs(const char* folder, const char* pattern) {
  return list_entries(folder, pattern, true);
}

pPtr<pBuffer> read_file(const char* path) {
  int32_t h = openFile(path, 1);
  if (h == 0) return nullptr;
  const uint64_t size = get_file_size(h);
  // A buffer holds at most INT32_MAX - 1 bytes (room for its NUL).
  if (size == 0 || size >= static_cast<uint64_t>(INT32_MAX)) {
    close_file(h);
    return nullptr;
  }
  pPtr<pBuffer> buf(new pBuffer(static_cast<int32_t>(size)));
  int32_t got = read(h, buf->getData(), static_cast<int32_t>(size));
  close_file(h);
  if (got != static_cast<int32_t>(size)) {
    // Negative: an error; short: the file shrank while it was read.
    console_print("fio_macos_wrapper: read %s failed!!!\n", path);
    return nullptr;
  }
  return buf;
}

}  // namespace zelko::io::psysio
