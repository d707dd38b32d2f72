#include "foundation/io/http_transfer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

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

namespace {

// One fetch while its answer arrives.
struct fetch_record {
  CURL* curl = nullptr;
  body_charge* charge = nullptr;
  bool decided = false;  // the answer's status was looked at
  bool keep = false;     // a 200: its body is the result
  bool refused = false;  // the budget did not grant it
  // The body's room could not be had: what was asked, and in what block.
  int64_t no_room = 0;
  bool no_room_mapped = false;
  // A mapping of this many bytes could not be made: the body is in the heap.
  int64_t mapping_refused = 0;
  pPtr<pBuffer> body;
  int64_t received = 0;

  // A refused body has given its charge back already (body_charge); its
  // bytes go now too, before the transfer is torn down.
  bool charge_to(int64_t n) {
    refused = charge && !charge->raise_to(n);
    if (refused) body = nullptr;
    return !refused;
  }
  bool out_of_room(int64_t asked, bool mapped) {
    no_room = asked;
    no_room_mapped = mapped;
    body = nullptr;
    if (charge) charge->clear();
    return false;
  }
};

constexpr int64_t small_body = body_budget::small_body;
// Room a body without a length gets when it leaves the heap; it then grows
// by doubling, never past the largest body.
constexpr int64_t first_mapped_room = 4 * small_body;

// A mapping that cannot be made (the address space is spent, as under a
// limit) is said once; the body then goes on in the heap, whose arenas may
// still have room in what they have set aside.
bool map_or_heap(fetch_record& r, int64_t room, bool grow_mapping) {
  pBuffer& body = *r.body;
  const auto n = static_cast<int32_t>(room);
  if (grow_mapping ? body.tryReserve(n) : body.mapBlock(n)) return true;
  if (body.heapBlock(n)) {
    r.mapping_refused = room;
    return true;
  }
  return r.out_of_room(room, true);
}

// Makes room in the body for need bytes (its bytes and the NUL behind them);
// false, the body and its charge given up, when the memory cannot be had.
// A body stays in the heap while it is small; past that it moves into a
// mapping of its own, which grows by moving pages, never by copying them,
// and reserves at most about twice the body in address space.
bool make_room(fetch_record& r, int64_t need) {
  pBuffer& body = *r.body;
  if (need <= body.capacity()) return true;
  int64_t room = std::clamp<int64_t>(2 * int64_t{body.capacity()}, need, http_max_body + 1);
  if (need <= small_body || r.mapping_refused) {
    if (need <= small_body) room = std::clamp<int64_t>(room, 16, small_body);
    return body.tryReserve(static_cast<int32_t>(room)) || r.out_of_room(room, false);
  }
  if (!body.isMapped()) room = std::max(room, std::min(first_mapped_room, http_max_body + 1));
  return map_or_heap(r, room, body.isMapped());
}

// Sets up the body when the first bytes of a 200 answer come; false when its
// announced length passes a limit or its room cannot be had.
bool start_body(fetch_record& r) {
  // No exception may cross libcurl's frames.
  r.body = pPtr<pBuffer>(new (std::nothrow) pBuffer());
  if (!r.body) return r.out_of_room(static_cast<int64_t>(sizeof(pBuffer)), false);
  curl_off_t length = -1;
  curl_lib::easy_getinfo(r.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) return true;
  // One block of the announced size and the NUL behind it.
  if (length > http_max_body || !r.charge_to(length + 1)) return false;
  const int64_t block = length + 1;
  if (block <= small_body) return r.body->tryReserve(static_cast<int32_t>(block)) || r.out_of_room(block, false);
  return map_or_heap(r, block, false);
}

size_t fetch_write(char* bytes, size_t size, size_t count, void* user) {
  auto* r = static_cast<fetch_record*>(user);
  size_t n = size * count;
  if (!r->decided) {
    r->decided = true;
    long code = 0;
    curl_lib::easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &code);
    r->keep = code == 200;
    if (r->keep && !start_body(*r)) return 0;
  }
  if (!r->keep) return n;  // an error page: not the body
  const int64_t total = r->received + static_cast<int64_t>(n);
  // Past the limit, past what the budget grants (the bytes and the NUL
  // behind them) or past the memory to be had: libcurl ends the transfer
  // with a write error.
  if (total > http_max_body || !r->charge_to(total + 1) || !make_room(*r, total + 1)) return 0;
  r->received = total;
  console_print(".");
  r->body->write(bytes, static_cast<int32_t>(n));
  return n;
}

// Whether the URL's host is an IPv4 or IPv6 address written out.
bool numeric_host(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  size_t start = scheme + 3;
  const size_t at = url.find_first_of("@/", start);
  if (at != std::string::npos && url[at] == '@') start = at + 1;
  unsigned char address[sizeof(in6_addr)];
  if (start < url.size() && url[start] == '[') {
    const size_t close = url.find(']', start);
    return close != std::string::npos &&
           inet_pton(AF_INET6, url.substr(start + 1, close - start - 1).c_str(), address) == 1;
  }
  const size_t end = url.find_first_of(":/?#", start);
  return inet_pton(AF_INET, url.substr(start, end == std::string::npos ? end : end - start).c_str(), address) == 1;
}

}  // namespace

pPtr<pBuffer> http_fetch(const std::string& url, body_charge* charge) {
  CURL* curl = curl_lib::easy_init();
  if (!curl) {
    log_message("io", "fetch %s failed: no transfer could be set up (not enough memory)", url.c_str());
    return nullptr;
  }
  http_set_common_options(curl, http_fetch_timeout);
  fetch_record rec;
  rec.curl = curl;
  rec.charge = charge;
  curl_lib::easy_setopt(curl, CURLOPT_WRITEDATA, &rec);
  curl_lib::easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_lib::easy_setopt(curl, CURLOPT_POST, 0L);
  curl_lib::easy_setopt(curl, CURLOPT_WRITEFUNCTION, fetch_write);
  char error[CURL_ERROR_SIZE] = {};
  curl_lib::easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_lib::easy_perform(curl);
  long code = 0;
  curl_lib::easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_lib::easy_cleanup(curl);
  if (rec.refused && charge->budget())
    log_message("io", "fetch %s failed: the bodies held together would pass %lld bytes", url.c_str(),
                static_cast<long long>(charge->budget()->cap()));
  else if (rec.no_room > 0)
    log_message("io", "fetch %s failed: not enough memory for its body: no %s of %lld bytes could be made",
                url.c_str(), rec.no_room_mapped ? "mapping and no heap block" : "heap block",
                static_cast<long long>(rec.no_room));
  else if (rec.mapping_refused > 0)
    log_message("io", "fetch %s: a mapping of %lld bytes for its body could not be made; it was gathered in the heap",
                url.c_str(), static_cast<long long>(rec.mapping_refused));
  else if (rc == CURLE_OUT_OF_MEMORY ||
           (rc == CURLE_COULDNT_RESOLVE_HOST && (std::strstr(error, "thread failed to start") || numeric_host(url))))
    // libcurl reports its resolver thread refused by the system, or the
    // resolver itself short of memory, as an unresolved host; an address
    // given as numbers has nothing else to fail on.
    log_message("io", "fetch %s failed: not enough memory for the transfer (libcurl %d: %s)", url.c_str(),
                static_cast<int>(rc), error);
  if (rc != CURLE_OK || code != 200) {
    rec.body = nullptr;
    if (charge) charge->clear();
    return nullptr;
  }
  // An empty body may never have reached the write callback.
  pPtr<pBuffer> body = rec.body ? rec.body : pPtr<pBuffer>(new pBuffer());
  body->write("", 0);
  body->fitMappedBlock();
  if (charge) charge->raise_to(body->size() + 1);
  body->seek(0, 0);
  return body;
}

}  // namespace zelko::io
