#include "foundation/io/http_transfer.h"

#include <cstdio>

#include "foundation/io/curl_lib.h"
#include "foundation/io/loader.h"
#include "foundation/log.h"

namespace zelko::io {

namespace {

// Called by libcurl at least once a second while a transfer runs: a
// non-zero answer aborts it. A transfer still running when the loader stops
// would otherwise hold the end of the program until its time limit.
int abort_when_stopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return al_stopping() ? 1 : 0;
}

}  // namespace

void http_set_common_options(CURL* curl, long timeout_seconds) {
  curl_lib::easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
  curl_lib::easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, http_connect_timeout);
  curl_lib::easy_setopt(curl, CURLOPT_USERAGENT, "libcurl-agent/1.0");
  curl_lib::easy_setopt(curl, CURLOPT_BUFFERSIZE, 0x100000L);
  curl_lib::easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, http_low_speed_limit);
  curl_lib::easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, http_low_speed_time);
  curl_lib::easy_setopt(curl, CURLOPT_AUTOREFERER, 1L);
  curl_lib::easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_lib::easy_setopt(curl, CURLOPT_MAXREDIRS, http_max_redirects);
  curl_lib::easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // URLs come from the configuration and from servers: never let one (or a
  // redirect) reach local files or other protocols.
  curl_lib::easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_lib::easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_lib::easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_lib::easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(http_max_body));
  curl_lib::easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_stopping);
  curl_lib::easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

namespace {

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

size_t append_received(char* bytes, size_t size, size_t count, void* user) {
  auto* b = static_cast<pBuffer*>(user);
  size_t n = size * count;
  if (!b) return n;
  if (static_cast<int64_t>(b->size()) + static_cast<int64_t>(n) > http_max_body) return 0;
  b->write(bytes, static_cast<int32_t>(n));
  console_print(".");
  return n;
}

}  // namespace

uint32_t http_remote_file_time(const std::string& url) {
  CURL* curl = curl_lib::easy_init();
  if (!curl) return 0;
  curl_lib::easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_lib::easy_setopt(curl, CURLOPT_HEADER, 1L);
  curl_lib::easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_lib::easy_setopt(curl, CURLOPT_FILETIME, 1L);
  curl_lib::easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_lib::easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, http_connect_timeout);
  curl_lib::easy_setopt(curl, CURLOPT_TIMEOUT, http_fetch_timeout);
  curl_lib::easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_lib::easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  CURLcode rc = curl_lib::easy_perform(curl);
  long code = 0;
  curl_lib::easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  uint32_t result = 0;
  if (rc == CURLE_OK && code == 200) {
    curl_off_t t = -1;
    curl_lib::easy_getinfo(curl, CURLINFO_FILETIME_T, &t);
    result = static_cast<uint32_t>(t);
  }
  curl_lib::easy_cleanup(curl);
  return result;
}

pPtr<pBuffer> http_fetch(const std::string& url) {
  CURL* curl = curl_lib::easy_init();
  if (!curl) return nullptr;
  http_set_common_options(curl, http_fetch_timeout);
  pPtr<pBuffer> body(new pBuffer());
  body->reserve(16384);
  curl_lib::easy_setopt(curl, CURLOPT_WRITEDATA, body.get());
  curl_lib::easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_lib::easy_setopt(curl, CURLOPT_POST, 0L);
  curl_lib::easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_received);
  CURLcode rc = curl_lib::easy_perform(curl);
  long code = 0;
  curl_lib::easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_lib::easy_cleanup(curl);
  if (rc != CURLE_OK || code != 200) return nullptr;
  body->seek(0, 0);
  return body;
}

}  // namespace zelko::io
