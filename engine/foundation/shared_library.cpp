/*
 * Opens shared libraries and looks up symbols, logging each failure under the caller's tag. A
 * repeated open failure with the same reason for the same soname is logged only once, and a
 * success forgets the recorded reason.
 */
#include "foundation/shared_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "foundation/log.h"

namespace zelko {

// A caller may try again after a failure; the same failure is logged once.
void* open_library(const char* soname, const char* tag, const char* name, const char* without) {
  static std::mutex mutex;
  static std::map<std::string, std::string> last_failure;  // by soname
  // One lock guards the open and the failure map together, so concurrent callers never race on
  // last_failure.
  std::lock_guard<std::mutex> lock(mutex);
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    std::string reason = why ? why : "unknown";
    std::string& last = last_failure[soname];
    if (last != reason) log_message(tag, "%s could not be loaded (%s); %s", name, reason.c_str(), without);
    last = reason;
  } else {
    last_failure.erase(soname);
  }
  return lib;
}

void* library_symbol(void* lib, const char* symbol, const char* tag, const char* name) {
  void* address = dlsym(lib, symbol);
  if (!address) log_message(tag, "%s: no %s in the library", name, symbol);
  return address;
}

}  // namespace zelko
