// The LZW decoder state of the kxg server's byte stream: fixed 12-bit codes,
// least-significant bit first; 256 clears the dictionary, 257 ends a
// message; entries 258.. are assigned as codes are decoded and survive the
// end of a message.
//
// Every code is checked: a code above the next free entry, or CLEAR or EOB
// as the first code of a message, is a stream error; expansions never run
// longer than the table; no input makes the decoder loop or abort.
// Ownership: plain (zopen / zclose). Threads: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelko::net {

inline constexpr int lzw_clear = 256;
inline constexpr int lzw_eob = 257;
inline constexpr int lzw_first_free = 258;

struct zstate {
  char mode = 'r';
  int bits = 12;
  int table_size = 4096;
  bool block_mode = true;
  uint16_t prefix[4096];
  uint8_t suffix[4096];
  uint8_t stack[4096];
  int next_free = lzw_first_free;
  int prev_code = -1;
  uint8_t prev_first = 0;
  size_t bitpos = 0;
  // 0: the very start (table not yet set); 1: first code of a message;
  // 2: inside a message; 3: stream error (nothing more is decoded).
  int step = 0;
};

// "r" (or the unused "w") and a width of 1..12 bits (0 means 12); null for
// anything else.
zstate* zopen(const char* mode, int bits);
void zclose(zstate* z);

enum zread_result : int { zread_more = 0, zread_end = 1, zread_error = -1 };

// Decodes codes from in (bit position z->bitpos) into out until the input
// runs out (zread_more), a message ends (zread_end; bitpos moves to the next
// byte boundary) or the stream is bad (zread_error, sticky). A message
// growing past max_out bytes is a stream error too.
zread_result zread(zstate* z, const uint8_t* in, size_t in_len, std::vector<uint8_t>& out,
                   size_t message_start, size_t max_out);

}  // namespace zelko::net
