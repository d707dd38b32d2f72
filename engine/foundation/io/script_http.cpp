/*
 * Runs the scripts' HTTP requests through one shared libcurl easy handle (g_handle) and one
 * reference-counted buffer (g_result). pCurlEasyInit makes both and applies the current limits.
 * The setopt calls filter each option by the type libcurl gives it and refuse values that would
 * switch off verification. pCurlEasyPerform installs on_write, which appends each received chunk
 * to g_result up to g_max_body. pCurlEasyGetData and pCurlEasyCode read the outcome, and
 * pCurlEasyCleanup or the next init frees both.
 */
#include "foundation/io/script_http.h"

#include <curl/curl.h>

#include <mutex>

#include "foundation/buffer.h"
#include "foundation/io/curl_lib.h"
#include "foundation/io/http_transfer.h"
#include "foundation/log.h"
#include "foundation/text.h"

namespace zelko {

namespace {

CURL* g_handle = nullptr;
pBuffer* g_result = nullptr;
// This is set from the limits at each init, so a later setScriptHttpLimits only affects the next
// handle.
int64_t g_max_body = io::http_max_body;  // the cap of the current handle

// This mutex guards only the limits; the handle and the buffer belong to the main thread.
std::mutex& limits_mutex() {
  static std::mutex m;
  return m;
}
script_http_limits& current_limits() {
  static script_http_limits limits;
  return limits;
}

// Options that would switch off the check of the server's certificate or
// name; https stays verified, as for every other transfer.
bool turns_off_verification(int option, long value) {
  switch (option) {
    case CURLOPT_SSL_VERIFYPEER:
    case CURLOPT_SSL_VERIFYHOST:
    case CURLOPT_PROXY_SSL_VERIFYPEER:
    case CURLOPT_PROXY_SSL_VERIFYHOST:
    case CURLOPT_DOH_SSL_VERIFYPEER:
    case CURLOPT_DOH_SSL_VERIFYHOST:
      return value == 0;
    default:
      return false;
  }
}

// The option numbers published to the scripts as CURLOPT_ constants.
bool is_published(int option) {
  switch (option) {
    case CURLOPT_FRESH_CONNECT:
    case CURLOPT_CONNECTTIMEOUT:
    case CURLOPT_USERAGENT:
    case CURLOPT_BUFFERSIZE:
    case CURLOPT_LOW_SPEED_LIMIT:
    case CURLOPT_LOW_SPEED_TIME:
    case CURLOPT_AUTOREFERER:
    case CURLOPT_FOLLOWLOCATION:
    case CURLOPT_WRITEDATA:
    case CURLOPT_URL:
    case CURLOPT_POST:
    case CURLOPT_POSTFIELDS:
    case CURLOPT_WRITEFUNCTION:
      return true;
    default:
      return false;
  }
}

// libcurl reads each option's value as the type the option has; a value of
// another type would be read as a pointer it is not.
curl_easytype option_type(int option) {
  const curl_easyoption* o = io::curl_lib::easy_option_by_id(static_cast<CURLoption>(option));
  // An option libcurl does not know is treated as a function option, which the number and text
  // setters refuse.
  return o ? o->type : CURLOT_FUNCTION;
}

size_t on_write(char* bytes, size_t size, size_t count, void*) {
  // Returning fewer bytes than offered makes libcurl abort the transfer with a write error.
  if (!g_result) return 0;
  size_t n = size * count;
  // The cap counts every body kept since init. With a cap of 100, 60 bytes already kept and a
  // 50-byte chunk arriving, the total is 110, so the chunk is refused and the transfer ends.
  if (static_cast<int64_t>(g_result->size()) + static_cast<int64_t>(n) > g_max_body) return 0;
  g_result->write(bytes, static_cast<int32_t>(n));
  return n;
}

void free_state() {
  io::curl_lib::easy_cleanup(g_handle);
  g_handle = nullptr;
  if (g_result) g_result->release_ref();
  g_result = nullptr;
}

}  // namespace

script_http_limits scriptHttpLimits() {
  std::lock_guard lock(limits_mutex());
  return current_limits();
}

void setScriptHttpLimits(const script_http_limits& limits) {
  std::lock_guard lock(limits_mutex());
  current_limits() = limits;
}

void pCurlEasyInit() {
  free_state();
  g_handle = io::curl_lib::easy_init();
  // The buffer is made even when the handle is not, so pCurlEasyGetData still has a buffer to
  // read.
  g_result = new pBuffer();
  g_result->add_ref();
  if (!g_handle) return;
  // Never let libcurl raise signals in the game's process, and never hold
  // the main thread without end.
  io::curl_lib::easy_setopt(g_handle, CURLOPT_NOSIGNAL, 1L);
  const script_http_limits limits = scriptHttpLimits();
  g_max_body = limits.max_body;
  io::curl_lib::easy_setopt(g_handle, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout);
  io::curl_lib::easy_setopt(g_handle, CURLOPT_TIMEOUT, limits.overall_timeout);
  // libcurl refuses a body whose announced size is over the cap before it arrives; on_write
  // catches one with no announced size.
  io::curl_lib::easy_setopt(g_handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
  // Only http and https are allowed, both for the first request and for every redirect.
  io::curl_lib::easy_setopt(g_handle, CURLOPT_PROTOCOLS_STR, "http,https");
  io::curl_lib::easy_setopt(g_handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A script that follows redirects must not circle until the time limit
  // with the main thread held.
  io::curl_lib::easy_setopt(g_handle, CURLOPT_MAXREDIRS, io::http_max_redirects);
}

void pCurlEasySetoptInt(int option, int value) {
  if (!g_handle) return;
  if (turns_off_verification(option, value)) {
    log_message("curl", "pCurlEasySetoptInt: option %d refused: https stays verified", option);
    return;
  }
  switch (option_type(option)) {
    case CURLOT_LONG:
    case CURLOT_VALUES:
      io::curl_lib::easy_setopt(g_handle, static_cast<CURLoption>(option), static_cast<long>(value));
      return;
    case CURLOT_OFF_T:
      // File-size options must be passed as curl_off_t, so the int is widened.
      io::curl_lib::easy_setopt(g_handle, static_cast<CURLoption>(option), static_cast<curl_off_t>(value));
      return;
    default:
      log_message("curl", "pCurlEasySetoptInt: option %d refused: it does not take a number", option);
  }
}

void pCurlEasySetoptStr(int option, const char* value) {
  if (!g_handle) return;
  if (option == CURLOPT_POSTFIELDS) {
    // The script's string may be collected before the transfer runs.
    io::curl_lib::easy_setopt(g_handle, CURLOPT_COPYPOSTFIELDS, or_empty(value));
    return;
  }
  if (option_type(option) != CURLOT_STRING) {
    log_message("curl", "pCurlEasySetoptStr: option %d refused: it does not take a text", option);
    return;
  }
  io::curl_lib::easy_setopt(g_handle, static_cast<CURLoption>(option), value);
}

void pCurlEasySetoptPtr(int option, void* value) {
  if (!g_handle) return;
  if (!is_published(option)) {
    log_message("curl", "pCurlEasySetoptPtr: option %d refused: not a published CURLOPT", option);
    return;
  }
  if (option == CURLOPT_POSTFIELDS) {
    io::curl_lib::easy_setopt(g_handle, CURLOPT_COPYPOSTFIELDS, value ? static_cast<const char*>(value) : "");
    return;
  }
  switch (option_type(option)) {
    case CURLOT_LONG:
      // A number option reached through the pointer setter carries its value in the pointer bits,
      // so it gets the same verification check as pCurlEasySetoptInt.
      if (turns_off_verification(option, static_cast<long>(reinterpret_cast<intptr_t>(value)))) {
        log_message("curl", "pCurlEasySetoptPtr: option %d refused: https stays verified", option);
        return;
      }
      io::curl_lib::easy_setopt(g_handle, static_cast<CURLoption>(option), static_cast<long>(reinterpret_cast<intptr_t>(value)));
      return;
    default:
      // Text, function and data options are passed on as the pointer given.
      io::curl_lib::easy_setopt(g_handle, static_cast<CURLoption>(option), value);
  }
}

int pCurlEasyPerform() {
  if (!g_handle) return CURLE_FAILED_INIT;
  // This is set on every perform, so a write function a script set through pCurlEasySetoptPtr is
  // replaced by on_write, which ignores its data pointer.
  io::curl_lib::easy_setopt(g_handle, CURLOPT_WRITEFUNCTION, on_write);
  return static_cast<int>(io::curl_lib::easy_perform(g_handle));
}

const char* pCurlEasyGetData() {
  if (!g_result) return nullptr;
  return g_result->getData();
}

int pCurlEasyCode() {
  if (!g_handle) return 0;
  long code = 0;
  io::curl_lib::easy_getinfo(g_handle, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int>(code);
}

void pCurlEasyCleanup() { free_state(); }

}  // namespace zelko
