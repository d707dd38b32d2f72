/*
 * Inflates a zlib stream into a buffer that starts at up to 64 KiB and doubles, capped at one byte
 * over the stated size. Success needs the stream to end at exactly that size. Any other outcome
 * clears the output and reports a zlib error code.
 */
#include "world/net/zinflate.h"

#include <zlib.h>

#include <algorithm>

namespace zelko::net {

bool inflate_exact(const uint8_t* src, size_t len, uint32_t raw, std::vector<uint8_t>* out, int* rc) {
  out->clear();
  z_stream zs{};
  *rc = inflateInit(&zs);
  if (*rc != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(src);
  zs.avail_in = static_cast<uInt>(len);
  // One byte beyond the stated size shows a stream that yields too much.
  size_t limit = static_cast<size_t>(raw) + 1;
  out->resize(std::min<size_t>(limit, 64 * 1024));
  size_t done = 0;
  for (;;) {
    zs.next_out = out->data() + done;
    zs.avail_out = static_cast<uInt>(out->size() - done);
    *rc = inflate(&zs, Z_NO_FLUSH);
    done = out->size() - zs.avail_out;
    if (*rc == Z_STREAM_END) break;
    if (*rc != Z_OK && *rc != Z_BUF_ERROR) break;
    if (zs.avail_out == 0 && out->size() < limit) {
      out->resize(std::min(limit, out->size() * 2));
      continue;
    }
    if (*rc == Z_BUF_ERROR || zs.avail_out == 0) break;  // no progress, or past the stated size
  }
  inflateEnd(&zs);
  bool ok = *rc == Z_STREAM_END && done == raw;
  if (!ok) {
    // A non-error status, such as a stream ending at the wrong size, is reported as Z_DATA_ERROR.
    if (*rc == Z_OK || *rc == Z_STREAM_END || *rc == Z_BUF_ERROR) *rc = Z_DATA_ERROR;
    out->clear();
    return false;
  }
  out->resize(raw);
  *rc = Z_OK;
  return true;
}

}  // namespace zelko::net
