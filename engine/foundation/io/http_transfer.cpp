#include "foundation/io/http_transfer.h"

namespace zelko::io {

void http_set_common_options(CURL* curl, long timeout_seconds) {
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, http_connect_timeout);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "libcurl-agent/1.0");
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 0x100000L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, http_low_speed_limit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, http_low_speed_time);
  curl_easy_setopt(curl, CURLOPT_AUTOREFERER, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // URLs come from the configuration and from servers: never let one (or a
  // redirect) reach local files or other protocols.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(http_max_body));
}

}  // namespace zelko::io
