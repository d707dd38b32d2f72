#include "foundation/io/http_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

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

bool body_budget::take(int64_t n) {
  int64_t now = used_.load();
  do {
    if (n > cap_ - now) return false;
  } while (!used_.compare_exchange_weak(now, now + n));
  return true;
}

void body_budget::give(int64_t n) { used_.fetch_sub(n); }

namespace {

// A fetched body, charged to its budget until it is freed.
class charged_buffer : public pBuffer {
 public:
  charged_buffer(body_budget* budget, int64_t charge) : budget_(budget), charge_(charge) {}
  ~charged_buffer() override {
    if (budget_) budget_->give(charge_);
  }

 private:
  body_budget* budget_;
  int64_t charge_;
};

constexpr size_t fetch_block = size_t{1} << 20;

// One fetch while its answer arrives.
struct fetch_record {
  CURL* curl = nullptr;
  body_budget* budget = nullptr;
  bool decided = false;  // the answer's status was looked at
  bool keep = false;     // a 200: its body is the result
  bool over = false;     // the body passed a limit
  // An announced length: the body goes straight into this buffer.
  pPtr<pBuffer> body;
  // No length: 1 MiB blocks, the last one filled up to last_fill.
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t last_fill = fetch_block;
  int64_t received = 0;
  int64_t charged = 0;  // charged to budget so far

  ~fetch_record() {
    // Blocks that never became a body give their charge back.
    if (budget && !body) budget->give(charged);
  }
  bool charge(int64_t n) {
    if (budget && !budget->take(n)) return false;
    charged += n;
    return true;
  }
};

size_t fetch_write(char* bytes, size_t size, size_t count, void* user) {
  auto* r = static_cast<fetch_record*>(user);
  size_t n = size * count;
  if (!r->decided) {
    r->decided = true;
    long code = 0;
    curl_lib::easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &code);
    r->keep = code == 200;
    curl_off_t length = -1;
    curl_lib::easy_getinfo(r->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (r->keep && length >= 0) {
      // One allocation of the announced size (and the NUL behind it).
      if (length > http_max_body || !r->charge(length + 1)) {
        r->over = true;
        return 0;
      }
      r->body = pPtr<pBuffer>(new charged_buffer(r->budget, r->charged));
      r->body->reserve(static_cast<int32_t>(length + 1));
      r->body->write("", 0);
    }
  }
  if (!r->keep) return n;  // an error page: not the body
  if (r->received + static_cast<int64_t>(n) > http_max_body) {
    r->over = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  r->received += static_cast<int64_t>(n);
  console_print(".");
  if (r->body) {
    r->body->write(bytes, static_cast<int32_t>(n));
    return n;
  }
  size_t left = n;
  while (left > 0) {
    if (r->last_fill == fetch_block) {
      if (!r->charge(static_cast<int64_t>(fetch_block))) {
        r->over = true;
        return 0;
      }
      r->blocks.emplace_back(new char[fetch_block]);
      r->last_fill = 0;
    }
    size_t piece = std::min(left, fetch_block - r->last_fill);
    std::memcpy(r->blocks.back().get() + r->last_fill, bytes, piece);
    r->last_fill += piece;
    bytes += piece;
    left -= piece;
  }
  return n;
}

// The gathered blocks as one buffer of the body's size, each block freed as
// soon as it is copied: the peak is the body and one block.
pPtr<pBuffer> join_blocks(fetch_record& r) {
  pPtr<pBuffer> body(new charged_buffer(r.budget, r.charged));
  r.body = body;  // the charge is the body's now
  body->reserve(static_cast<int32_t>(r.received + 1));
  body->write("", 0);
  for (size_t i = 0; i < r.blocks.size(); ++i) {
    size_t fill = i + 1 == r.blocks.size() ? r.last_fill : fetch_block;
    body->write(r.blocks[i].get(), static_cast<int32_t>(fill));
    r.blocks[i].reset();
  }
  r.blocks.clear();
  return body;
}

}  // namespace

pPtr<pBuffer> http_fetch(const std::string& url, body_budget* budget) {
  CURL* curl = curl_lib::easy_init();
  if (!curl) return nullptr;
  http_set_common_options(curl, http_fetch_timeout);
  fetch_record rec;
  rec.curl = curl;
  rec.budget = budget;
  curl_lib::easy_setopt(curl, CURLOPT_WRITEDATA, &rec);
  curl_lib::easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_lib::easy_setopt(curl, CURLOPT_POST, 0L);
  curl_lib::easy_setopt(curl, CURLOPT_WRITEFUNCTION, fetch_write);
  CURLcode rc = curl_lib::easy_perform(curl);
  long code = 0;
  curl_lib::easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_lib::easy_cleanup(curl);
  if (rec.over && budget)
    log_message("io", "fetch %s failed: the bodies held together would pass %lld bytes", url.c_str(),
                static_cast<long long>(budget->cap()));
  if (rc != CURLE_OK || code != 200) return nullptr;
  pPtr<pBuffer> body = rec.body ? rec.body : join_blocks(rec);
  body->seek(0, 0);
  return body;
}

}  // namespace zelko::io
