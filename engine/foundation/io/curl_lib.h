// libcurl, loaded when the first transfer asks for it rather than with the
// engine: most runs make no HTTP transfer at all, and loading libcurl with its
// own dependencies (TLS, LDAP, Kerberos, SSH, ...) at process start was a
// large share of the time to the first frame. The calls mirror libcurl's own;
// when the library cannot be loaded, easy_init answers null and every other
// call fails with CURLE_FAILED_INIT (or answers null), so callers take their
// usual failure path. Safe to call from any thread.
#pragma once

#include <curl/curl.h>

namespace zelko::io::curl_lib {

namespace detail {
struct calls {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const curl_easyoption* (*easy_option_by_id)(CURLoption);
  curl_version_info_data* (*version_info)(CURLversion);
};
// Loads the library on the first call.
const calls& get();
}  // namespace detail

inline CURL* easy_init() { return detail::get().easy_init(); }
inline void easy_cleanup(CURL* curl) {
  if (curl) detail::get().easy_cleanup(curl);
}
inline CURLcode easy_perform(CURL* curl) { return detail::get().easy_perform(curl); }
// One option, one value, as libcurl's variadic call takes them.
template <class T>
CURLcode easy_setopt(CURL* curl, CURLoption option, T value) {
  return detail::get().easy_setopt(curl, option, value);
}
template <class T>
CURLcode easy_getinfo(CURL* curl, CURLINFO info, T* out) {
  return detail::get().easy_getinfo(curl, info, out);
}
inline const curl_easyoption* easy_option_by_id(CURLoption id) { return detail::get().easy_option_by_id(id); }
inline curl_version_info_data* version_info(CURLversion age) { return detail::get().version_info(age); }

}  // namespace zelko::io::curl_lib
