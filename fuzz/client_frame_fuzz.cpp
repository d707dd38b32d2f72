// The client connection's received frames: [flags][uint32 length][payload]
// from a hostile server, deciphered with the session keystream and, when
// flagged, inflated. Lengths are bounded before anything is allocated, an
// inflated size must equal the stated one, and nothing outside the input is
// read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "world/net/transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelko::rc4_state rc4;
  const uint8_t key[4] = {1, 2, 3, 4};
  zelko::rc4_setup(&rc4, key);
  std::vector<uint8_t> payload, out;
  size_t at = 0;
  while (size - at >= 5) {
    uint8_t flags = data[at];
    uint32_t len = static_cast<uint32_t>(data[at + 1]) | static_cast<uint32_t>(data[at + 2]) << 8 |
                   static_cast<uint32_t>(data[at + 3]) << 16 | static_cast<uint32_t>(data[at + 4]) << 24;
    if (len > zelko::pClientSocket::max_frame_length) return 0;  // the connection closes
    if (size - at - 5 < len) return 0;                          // waits for more
    payload.assign(data + at + 5, data + at + 5 + len);
    at += 5 + len;
    if (flags & 4) zelko::rc4_crypt(&rc4, payload.data(), payload.size());
    if (flags & 2) {
      int rc = 0;
      if (zelko::inflate_frame_payload(payload.data(), len, &out, &rc)) {
        uint32_t raw = static_cast<uint32_t>(payload[0]) | static_cast<uint32_t>(payload[1]) << 8 |
                       static_cast<uint32_t>(payload[2]) << 16 | static_cast<uint32_t>(payload[3]) << 24;
        if (out.size() != raw) std::abort();
      } else if (!out.empty()) {
        std::abort();  // a failed inflate hands nothing on
      }
    }
  }
  return 0;
}
