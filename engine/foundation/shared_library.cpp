#include "foundation/shared_library.h"

#include <dlfcn.h>

#include "foundation/log.h"

namespace zelko {

void* open_library(const char* soname, const char* tag, const char* name, const char* without) {
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    log_message(tag, "%s could not be loaded (%s); %s", name, why ? why : "unknown", without);
  }
  return lib;
}

void* library_symbol(void* lib, const char* symbol, const char* tag, const char* name) {
  void* address = dlsym(lib, symbol);
  if (!address) log_message(tag, "%s: no %s in the library", name, symbol);
  return address;
}

}  // namespace zelko
