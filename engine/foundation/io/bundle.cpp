/*
 * Serves a folder under the bundle or Documents root as a file system: init fixes the root once,
 * and item() joins it with each relative file name for every other call. save creates the missing
 * folders, replaces the file, clears the I/O path cache and then stamps the modification time.
 * remove deletes a file or a whole tree and clears the path cache the same way.
 */
#include "foundation/io/bundle.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>

#include "foundation/buffer.h"
#include "foundation/file_replace.h"
#include "foundation/io/path_cache.h"
#include "foundation/io/psysio.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/paths.h"

namespace zelko::io {

namespace {

// base + "/" + component, as a path component is appended: no doubled or
// trailing "/".
std::string append_component(const std::string& base, const char* component) {
  std::string out = base;
  std::string comp = or_empty(component);
  std::string clean;
  for (char c : comp) {
    // Drops leading and repeated slashes: base "/a/" with "//b//c/" gives clean "b/c/", then "b/c"
    // after the trim, and the result is "/a/b/c".
    if (c == '/' && (clean.empty() || clean.back() == '/')) continue;
    clean.push_back(c);
  }
  while (!clean.empty() && clean.back() == '/') clean.pop_back();
  // An empty or all-slash component leaves base unchanged.
  if (clean.empty()) return out;
  if (out.empty() || out.back() != '/') out.push_back('/');
  return out + clean;
}

// Creates every folder of path (like mkdir -p); true when path is a folder.
bool make_folders(const std::string& path) {
  // Makes each prefix that ends before a '/', plus the whole path. For "/x/y" that is "/x", then
  // "/x/y". Failures such as an existing folder are ignored, because the final stat decides the
  // result.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes a file, a link or a whole folder tree (hidden entries too).
bool remove_tree(const std::string& path, std::string& error) {
  struct stat st;
  // lstat, not stat, so a link is unlinked itself and its target is never entered.
  if (::lstat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
      error = std::strerror(errno);
      return false;
    }
    bool ok = true;
    while (struct dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      // Evaluating remove_tree first keeps removing the other entries after a failure; error holds
      // the last failure's reason.
      ok = remove_tree(path + "/" + entry->d_name, error) && ok;
    }
    ::closedir(dir);
    if (!ok) return false;
    if (::rmdir(path.c_str()) != 0) {
      error = std::strerror(errno);
      return false;
    }
    return true;
  }
  if (::unlink(path.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string fbundle::item(const char* file) const {
  return append_component(root.str() ? root.str() : "", file);
}

bool fbundle::init(const char*, const char* text) {
  std::string t = or_empty(text);
  std::string base;
  if (t.rfind("bundle:", 0) == 0) {
    base = platform::bundle_path();
  } else if (t.rfind("appdoc:", 0) == 0) {
    base = platform::documents_path();
  }
  // Both prefixes are seven characters long.
  std::string rest = t.size() > 7 ? t.substr(7) : std::string();
  root.assign(append_component(base, rest.c_str()).c_str());
  log_message("fbundle", "device=%s url=%s", root.str(), root.str());
  return true;
}

bool fbundle::exist(const char* file, int32_t mtime, bool) {
  struct stat st;
  if (::stat(item(file).c_str(), &st) != 0) return false;
  // With mtime 0, any file with a non-negative time passes.
  return static_cast<int32_t>(st.st_mtime) >= mtime;
}

pPtr<pBuffer> fbundle::open(const char* file, int32_t) {
  log_message("fbundle", "file=%s", or_empty(file));
  return psysio::read_file(item(file).c_str());
}

bool fbundle::save(pBuffer* buffer, const char* file, int32_t mtime) {
  std::string path = item(file);
  std::string folder = path.substr(0, path.rfind('/'));
  bool made = make_folders(folder);
  log_message("fbundle", "create path %d", made ? 1 : 0);

  const bool has_bytes = buffer && buffer->size() > 0;
  const bool created =
      made && replace_file(path, has_bytes ? buffer->getData() : nullptr,
                           has_bytes ? static_cast<size_t>(buffer->size()) : 0) ==
                  replace_result::done;
  // Runs whether or not the write succeeded, so cached look-ups never outlive a change.
  path_cache_clear();
  log_message("fbundle", "create file %d", created ? 1 : 0);
  if (!created) return false;

  struct utimbuf times;
  times.actime = mtime;
  times.modtime = mtime;
  // A failed utime is only logged; the file has already been written, so save still returns true.
  if (::utime(path.c_str(), &times) == 0) {
    log_message("fbundle", "File modification date updated");
  } else {
    log_message("fbundle", "Error setting file attributes for: %s - %s", path.c_str(),
                std::strerror(errno));
  }
  return true;
}

bool fbundle::remove(const char* file) {
  std::string path = item(file);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    log_message("fbundle", "remove path not exists: %s", path.c_str());
    return false;
  }
  std::string error;
  bool ok = remove_tree(path, error);
  // Also runs after a partial failure, since some entries may already be gone.
  path_cache_clear();
  if (!ok) {
    log_message("fbundle", "error accur: %s", error.c_str());
    return false;
  }
  log_message("fbundle", "remove %s success", path.c_str());
  return true;
}

}  // namespace zelko::io
