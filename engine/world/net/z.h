// The LZW stream reader: the bytes of each received frame are fed as they
// come; the reader decodes as far as they go and lists the ends of complete
// messages. Message i is output bytes [end(i-1), end(i)).
//
// Ownership: plain (zreader_init / zreader_free). Threads: one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/net/zopen.h"

namespace zelko::net {

// Largest decoded message; a longer one is a stream error.
inline constexpr size_t max_message_length = 16u << 20;
// Most bytes one feed may decode to, its messages together: a short run of
// codes for long dictionary strings would otherwise expand a small frame to
// gigabytes.
inline constexpr size_t max_feed_output = 16u << 20;

struct zreader {
  zstate* z = nullptr;
  std::vector<uint8_t> in;       // unconsumed input (from the byte holding bitpos)
  std::vector<uint8_t> out;      // decoded bytes since the last compact
  std::vector<size_t> ends;      // output length at each message end
  bool failed = false;
};

// False when the decoder cannot be made (a width above 12).
bool zreader_init(zreader* r, int bits);
// Appends the bytes and decodes; the count of complete messages listed, or
// -1 once the stream is bad (the reader then takes nothing more), also when
// the feed decodes to more than max_feed_output bytes. The
// messages completed before the bad code stay listed in `ends`, so bytes
// that came together can still be handled in the order they were sent.
int zreader_feed(zreader* r, const void* data, size_t len);
// Drops the output up to the last listed end and empties the end list.
void zreader_compact(zreader* r);
void zreader_free(zreader* r);

}  // namespace zelko::net
