#include "foundation/io/curl_lib.h"

#include <atomic>
#include <mutex>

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

// Once loaded, the calls are kept for the rest of the process. A load that
// failed is tried again at the next use: it may fail for a passing reason
// (the process out of file descriptors for a moment), and HTTP must work
// again once that has passed.
const calls& get() {
  static std::atomic<const calls*> loaded{nullptr};
  if (const calls* c = loaded.load(std::memory_order_acquire)) return *c;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (const calls* c = loaded.load(std::memory_order_relaxed)) return *c;
  static calls found{};
  if (!load(found)) return k_missing;
  loaded.store(&found, std::memory_order_release);
  return found;
}

}  // namespace detail

}  // namespace zelko::io::curl_lib
