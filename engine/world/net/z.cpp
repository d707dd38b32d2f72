/*
 * Buffers frame bytes as they arrive and decodes as many whole LZW messages as they hold. Each
 * message's end offset is recorded in ends. zreader_feed trims input bytes already read before
 * decoding, and the caller must run zreader_compact after reading the listed messages so that out
 * stays small. An error or an oversized feed sets failed, and every later feed then returns -1.
 */
#include "world/net/z.h"

namespace zelko::net {

bool zreader_init(zreader* r, int bits) {
  r->z = zopen("r", bits);
  r->in.clear();
  r->in.reserve(1024);
  r->out.clear();
  r->out.reserve(1024);
  r->ends.clear();
  r->failed = r->z == nullptr;
  return r->z != nullptr;
}

int zreader_feed(zreader* r, const void* data, size_t len) {
  if (r->failed || !r->z) return -1;
  // Keep only the byte that holds the current bit position onward.
  size_t consumed = r->z->bitpos >> 3;
  if (consumed > 0) {
    r->in.erase(r->in.begin(), r->in.begin() + static_cast<std::ptrdiff_t>(consumed));
    // After trimming, bitpos counts from the new buffer start: bitpos 27 drops 3 bytes and leaves
    // 3.
    r->z->bitpos &= 7;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  r->in.insert(r->in.end(), p, p + len);
  const size_t before = r->out.size();
  for (;;) {
    // Each message decodes from the end of the last listed one, so max_message_length bounds each
    // message alone.
    size_t start = r->ends.empty() ? 0 : r->ends.back();
    zread_result res = zread(r->z, r->in.data(), r->in.size(), r->out, start, max_message_length);
    if (res == zread_error) {
      r->failed = true;
      return -1;
    }
    if (res == zread_more) break;
    if (r->out.size() - before > max_feed_output) {
      r->failed = true;
      return -1;
    }
    r->ends.push_back(r->out.size());
  }
  return static_cast<int>(r->ends.size());
}

void zreader_compact(zreader* r) {
  if (r->ends.empty()) return;
  size_t last = r->ends.back();
  r->out.erase(r->out.begin(), r->out.begin() + static_cast<std::ptrdiff_t>(last));
  r->ends.clear();
}

void zreader_free(zreader* r) {
  zclose(r->z);
  r->z = nullptr;
  r->in = {};
  r->out = {};
  r->ends = {};
}

}  // namespace zelko::net
