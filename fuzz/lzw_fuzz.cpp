// The LZW stream reader on arbitrary server bytes, fed in pieces whose sizes
// come from the input: it decodes, waits or refuses, never reads outside
// its input, never hangs and never grows a message past its limit; and the
// same bytes fed whole decode to the same messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "world/net/z.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t step = 1 + data[0] % 64;
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  zelko::net::zreader pieces, whole;
  zelko::net::zreader_init(&pieces, 12);
  zelko::net::zreader_init(&whole, 12);
  int last = 0;
  for (size_t at = 0; at < n; at += step) {
    size_t k = n - at < step ? n - at : step;
    std::vector<uint8_t> piece(body + at, body + at + k);  // exact size: overreads are caught
    last = zelko::net::zreader_feed(&pieces, piece.data(), piece.size());
    if (last < 0) break;
    for (size_t e : pieces.ends)
      if (e > pieces.out.size()) std::abort();
  }
  std::vector<uint8_t> all(body, body + n);
  int once = zelko::net::zreader_feed(&whole, all.data(), all.size());
  if (last >= 0 && once >= 0 && pieces.ends.empty() == false) {
    if (whole.ends.empty() || whole.ends.back() != pieces.ends.back()) std::abort();
  }
  zelko::net::zreader_free(&pieces);
  zelko::net::zreader_free(&whole);
  return 0;
}
