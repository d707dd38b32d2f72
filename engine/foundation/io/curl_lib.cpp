#include "foundation/io/curl_lib.h"

#include "foundation/shared_library.h"

namespace zelko::io::curl_lib {

namespace detail {

namespace {

CURL* no_init() { return nullptr; }
void no_cleanup(CURL*) {}
CURLcode no_perform(CURL*) { return CURLE_FAILED_INIT; }
CURLcode no_setopt(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode no_getinfo(CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
const curl_easyoption* no_option(CURLoption) { return nullptr; }
curl_version_info_data* no_version(CURLversion) { return nullptr; }

const calls k_missing = {no_init, no_cleanup, no_perform, no_setopt, no_getinfo, no_option, no_version};

template <class F>
bool find(void* lib, const char* name, F& out) {
  return find_symbol(lib, name, "io", "libcurl", out);
}

bool load(calls& c) {
  // The library's own soname: the one the engine is built against.
  void* lib = open_library("libcurl.so.4", "io", "libcurl", "HTTP transfers fail");
  if (!lib) return false;
  bool ok = find(lib, "curl_easy_init", c.easy_init) && find(lib, "curl_easy_cleanup", c.easy_cleanup) &&
            find(lib, "curl_easy_perform", c.easy_perform) && find(lib, "curl_easy_setopt", c.easy_setopt) &&
            find(lib, "curl_easy_getinfo", c.easy_getinfo) &&
            find(lib, "curl_easy_option_by_id", c.easy_option_by_id) &&
            find(lib, "curl_version_info", c.version_info);
  // The library stays loaded for the rest of the process.
  return ok;
}

}  // namespace

// HTTP works again once a passing load failure has passed.
const calls& get() {
  const calls* c = loaded_calls(load);
  return c ? *c : k_missing;
}

}  // namespace detail

}  // namespace zelko::io::curl_lib
