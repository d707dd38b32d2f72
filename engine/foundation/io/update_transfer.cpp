#include "foundation/io/update_transfer.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/io/curl_lib.h"
#include "foundation/io/http_transfer.h"
#include "foundation/log.h"
#include "foundation/text.h"

namespace zelko::update {

namespace {

void log_ipv6_support() {
  curl_version_info_data* info = io::curl_lib::version_info(CURLVERSION_FOURTH);
  if (info && (info->features & CURL_VERSION_IPV6))
    log_message("update", "libcurl support ipv6");
  else
    log_message("update", "libcurl does not support ipv6!");
}

// One GET's view of its answer while it arrives.
struct get_record {
  CURL* curl = nullptr;
  pPtr<pBuffer>* partial = nullptr;
  int32_t start = 0;           // the byte the Range asked from
  long range_start = -1;       // the answer's Content-Range: first byte,
  long range_last = -1;        // last byte,
  long range_total = -1;       // and the whole file's length (-1: "*" or none)
  int64_t received = 0;        // body bytes of this answer kept
  bool decided = false;        // the answer's status was looked at
  bool keep = false;           // its body belongs to the file
  bool restarted = false;      // a 200 dropped the earlier bytes
  bool too_big = false;
  const progress_fn* progress = nullptr;
};

size_t get_header(char* p, size_t size, size_t count, void* user) {
  auto* r = static_cast<get_record*>(user);
  size_t n = size * count;
  std::string line(p, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (after a redirect): its own status and range.
    r->range_start = r->range_last = r->range_total = -1;
    r->decided = false;
  } else if (n > 14 && ::strncasecmp(line.c_str(), "content-range:", 14) == 0) {
    // "bytes <first>-<last>/<total>", total "*" when the server does not know.
    size_t at = line.find("bytes", 14);
    if (at != std::string::npos) {
      const char* digits = line.c_str() + at + 5;
      while (*digits == ' ') ++digits;
      char* end = nullptr;
      long first = std::strtol(digits, &end, 10);
      if (end != digits && *end == '-') {
        const char* rest = end + 1;
        long last = std::strtol(rest, &end, 10);
        if (end != rest && *end == '/') {
          r->range_start = first;
          r->range_last = last;
          rest = end + 1;
          long total = std::strtol(rest, &end, 10);
          r->range_total = end != rest ? total : -1;
        }
      }
    }
  }
  return n;
}

void tell(const get_record& r, uint32_t received) {
  if (r.progress && *r.progress) (*r.progress)(received);
}

size_t get_write(char* p, size_t size, size_t count, void* user) {
  auto* r = static_cast<get_record*>(user);
  size_t n = size * count;
  if (!r->decided) {
    r->decided = true;
    long code = 0;
    io::curl_lib::easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code == 200) {
      r->keep = true;
      if (r->start > 0) {
        // The server sent the whole file: the bytes held so far are dropped.
        *r->partial = pPtr<pBuffer>(new pBuffer());
        r->restarted = true;
        tell(*r, 0);
      }
    } else {
      r->keep = code == 206 && r->range_start == r->start;
    }
  }
  if (!r->keep) return n;  // an error page or a misplaced range: not file bytes
  if (!*r->partial) *r->partial = pPtr<pBuffer>(new pBuffer());
  pBuffer* b = r->partial->get();
  if (static_cast<int64_t>(b->size()) + static_cast<int64_t>(n) > io::http_max_body) {
    r->too_big = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  b->write(p, static_cast<int32_t>(n));
  r->received += static_cast<int64_t>(n);
  tell(*r, static_cast<uint32_t>(b->size()));
  console_print(".");
  return n;
}

size_t post_write(char* p, size_t size, size_t count, void* user) {
  auto* b = static_cast<pBuffer*>(user);
  size_t n = size * count;
  if (static_cast<int64_t>(b->size()) + static_cast<int64_t>(n) > io::http_max_body) return 0;
  b->write(p, static_cast<int32_t>(n));
  console_print(".");
  return n;
}

}  // namespace

namespace {

enum class get_outcome {
  whole,        // the file is complete
  short_range,  // a sound 206 that stops before the file's end: ask for the rest
  failed,
};

// Answers a server may send, each short of the file's end, before one try
// gives up (the loader's next try goes on from there).
constexpr int max_short_answers = 16;

// One GET from partial's size on; body is set when the file is whole.
get_outcome get_once(const std::string& url, pPtr<pBuffer>& partial, const progress_fn& progress,
                     pPtr<pBuffer>& body) {
  log_message("io", "downloading %s\n", url.c_str());
  CURL* curl = io::curl_lib::easy_init();
  if (!curl) return get_outcome::failed;
  io::http_set_common_options(curl, io::http_update_get_timeout);
  log_ipv6_support();

  get_record rec;
  rec.curl = curl;
  rec.partial = &partial;
  rec.start = partial ? partial->size() : 0;
  rec.progress = &progress;
  char range[256];
  std::snprintf(range, sizeof range, "%d-", rec.start);
  io::curl_lib::easy_setopt(curl, CURLOPT_HEADERFUNCTION, get_header);
  io::curl_lib::easy_setopt(curl, CURLOPT_HEADERDATA, &rec);
  io::curl_lib::easy_setopt(curl, CURLOPT_WRITEDATA, &rec);
  io::curl_lib::easy_setopt(curl, CURLOPT_URL, url.c_str());
  io::curl_lib::easy_setopt(curl, CURLOPT_POST, 0L);
  io::curl_lib::easy_setopt(curl, CURLOPT_WRITEFUNCTION, get_write);
  io::curl_lib::easy_setopt(curl, CURLOPT_RANGE, range);

  CURLcode rc = io::curl_lib::easy_perform(curl);
  long code = 0;
  io::curl_lib::easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  io::curl_lib::easy_cleanup(curl);

  // A 206 is the file only when it starts at the asked byte, holds the bytes
  // it names, and names the file's last byte: "bytes 0-9/1000" is the first
  // ten bytes of a longer file, not a file of ten bytes.
  const bool placed = code == 206 && rec.range_start == rec.start;
  const bool sound = placed && rec.range_last >= rec.range_start &&
                     rec.received == int64_t{rec.range_last} - rec.range_start + 1 &&
                     (rec.range_total < 0 || rec.range_last < rec.range_total);
  const bool to_the_end = sound && (rec.range_total < 0 || rec.range_last + 1 == rec.range_total);
  bool ok = rc == CURLE_OK && (code == 200 || to_the_end);
  if (rc == CURLE_OK && code == 416 && rec.start == 0) ok = true;  // nothing to send: an empty file
  if (ok) {
    if ((code == 200 && rec.start > 0 && !rec.restarted) || code == 416)
      partial = pPtr<pBuffer>(new pBuffer());  // a whole, empty body
    body = partial ? partial : pPtr<pBuffer>(new pBuffer());
    partial = nullptr;
    body->seek(0, 0);
    log_message("io", "done %s, range: %s\n", url.c_str(), range);
    return get_outcome::whole;
  }
  const bool short_range = rc == CURLE_OK && sound;
  char covered[128] = "";
  if (placed)
    std::snprintf(covered, sizeof covered, " (the answer covers bytes %ld-%ld of %ld)", rec.range_start,
                  rec.range_last, rec.range_total);
  log_message("io", "failed %s ret=%d rep_code=%d, range=%s%s%s\n", url.c_str(), static_cast<int>(rc),
              static_cast<int>(code), range, rec.too_big ? " (body over the size limit)" : "", covered);
  if (code == 416 || rec.too_big || (placed && rec.received > 0 && !sound && rc == CURLE_OK)) {
    // Nothing to go on from (416), too much, or bytes that do not match what
    // the answer says they are: the next try starts from byte 0.
    partial = nullptr;
    tell(rec, 0);
  }
  return short_range ? get_outcome::short_range : get_outcome::failed;
}

}  // namespace

pPtr<pBuffer> http_get(const std::string& url, pPtr<pBuffer>& partial, const progress_fn& progress) {
  for (int answers = 1;; ++answers) {
    pPtr<pBuffer> body;
    get_outcome outcome = get_once(url, partial, progress, body);
    if (outcome == get_outcome::whole) return body;
    if (outcome == get_outcome::failed || answers >= max_short_answers) return nullptr;
  }
}

pPtr<pBuffer> http_post(const std::string& url, const char* body) {
  log_message("io", "downloading %s\n", url.c_str());
  CURL* curl = io::curl_lib::easy_init();
  if (!curl) return nullptr;
  io::http_set_common_options(curl, io::http_post_timeout);
  pPtr<pBuffer> answer(new pBuffer());
  answer->reserve(512);
  io::curl_lib::easy_setopt(curl, CURLOPT_WRITEDATA, answer.get());
  io::curl_lib::easy_setopt(curl, CURLOPT_URL, url.c_str());
  io::curl_lib::easy_setopt(curl, CURLOPT_POST, 0L);
  // Copied, so the body need not outlive the call.
  io::curl_lib::easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, or_empty(body));
  io::curl_lib::easy_setopt(curl, CURLOPT_WRITEFUNCTION, post_write);
  CURLcode rc = io::curl_lib::easy_perform(curl);
  long code = 0;
  io::curl_lib::easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  io::curl_lib::easy_cleanup(curl);
  if (rc == CURLE_OK && code == 200) {
    answer->seek(0, 0);
    log_message("io", "done %s\n", url.c_str());
    return answer;
  }
  log_message("io", "failed %s ret=%d rep_code=%d\n", url.c_str(), static_cast<int>(rc), static_cast<int>(code));
  return nullptr;
}

}  // namespace zelko::update
