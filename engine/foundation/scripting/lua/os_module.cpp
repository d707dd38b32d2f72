// The POSIX dirname/basename (libgen.h makes basename a macro for the POSIX
// variant), wrapped before that macro is dropped so it cannot rename
// zelko::os::path::basename.
#include <libgen.h>

namespace {
// Called only through posix_part, which passes a writable copy, because POSIX dirname and basename
// may modify their argument or return a pointer into it or into static storage.
char* posix_dirname(char* p) { return dirname(p); }
char* posix_basename(char* p) { return basename(p); }
}  // namespace

#undef basename

#include "foundation/scripting/lua/os_module.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/scripting/registration.h"
#include "platform/device_id.h"

namespace zelko::os {

namespace {

// A single utsname shared by getSysName and getMachine; each getter refills it before reading, so
// both return pointers into this same record.
utsname& uname_record() {
  static utsname record;
  return record;
}

}  // namespace

int link(const char* existing, const char* new_path) {
  if (!existing || !new_path) return -1;
  return ::link(existing, new_path) == 0 ? 0 : -1;
}

int mkdir(const char* path) {
  if (!path) return -1;
  return ::mkdir(path, 0775) == 0 ? 0 : -1;
}

// Starting at index 1 keeps the leading '/' of an absolute path from being tried as an empty
// prefix: "/a/b/c" runs mkdir on "/a", "/a/b", then "/a/b/c". A failure other than EEXIST returns
// -1 and leaves the directories already made.
int makedirs(const char* path) {
  if (!path) return -1;
  std::string prefix(path);
  for (size_t i = 1; i < prefix.size(); ++i) {
    if (prefix[i] != '/') continue;
    std::string part = prefix.substr(0, i);
    if (::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST) return -1;
  }
  return ::mkdir(path, 0775) == 0 ? 0 : -1;
}

int rmdir(const char* path) {
  if (!path) return -1;
  return ::rmdir(path) == 0 ? 0 : -1;
}

const char* get_device_id() {
  // Zero-initialized and filled with at most 255 bytes, so the last byte stays zero and the text
  // is always terminated; the identifier is fetched again only while the stored text is empty.
  static char stored[256];
  if (stored[0] == 0) {
    std::string id = platform::persistent_device_id();
    std::strncpy(stored, id.c_str(), sizeof stored - 1);
  }
  return stored;
}

const char* getSysName() {
  ::uname(&uname_record());
  return uname_record().sysname;
}

const char* getMachine() {
  ::uname(&uname_record());
  return uname_record().machine;
}

}  // namespace zelko::os

namespace zelko::os::path {

namespace {

// Runs the POSIX function on a private, writable copy of path.
const char* posix_part(const char* path, char* (*fn)(char*), std::string& result) {
  if (!path) {
    result = ".";
    return result.c_str();
  }
  // The copy includes the terminating zero so fn sees a complete C string.
  std::vector<char> copy(path, path + std::strlen(path) + 1);
  // The text is copied into result before copy is freed, because fn's return value may point into
  // copy.
  result = fn(copy.data());
  return result.c_str();
}

}  // namespace

const char* dirname(const char* path) {
  static std::string result;
  return posix_part(path, &posix_dirname, result);
}

const char* basename(const char* path) {
  static std::string result;
  return posix_part(path, &posix_basename, result);
}

}  // namespace zelko::os::path

namespace {

// Each chained call registers one function under the "os" or "os::path" table name given as its
// first argument.
void bind_os(zelko::script::registrar& r) {
  r.static_fn<&zelko::os::link>("os", "link")
      .static_fn<&zelko::os::mkdir>("os", "mkdir")
      .static_fn<&zelko::os::makedirs>("os", "makedirs")
      .static_fn<&zelko::os::rmdir>("os", "rmdir")
      .static_fn<&zelko::os::get_device_id>("os", "get_device_id")
      .static_fn<&zelko::os::getSysName>("os", "getSysName")
      .static_fn<&zelko::os::getMachine>("os", "getMachine")
      .static_fn<&zelko::os::path::dirname>("os::path", "dirname")
      .static_fn<&zelko::os::path::basename>("os::path", "basename");
}

}  // namespace

namespace zelko::script {

// This file's registration slots; the subsystem's install function calls it.
void fill_os_slots(script::script_api& api) {
  api.fill("os", bind_os);
}

}  // namespace zelko::script
