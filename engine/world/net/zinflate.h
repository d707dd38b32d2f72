// zlib inflation of a message whose uncompressed size the peer states: the
// output grows as the stream yields bytes (never allocated whole up front
// from the stated size) and must come to exactly that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelko::net {

// out receives the raw bytes; false (out empty, rc a zlib code) when the
// stream is damaged, ends early, or yields more or fewer than raw bytes.
bool inflate_exact(const uint8_t* src, size_t len, uint32_t raw, std::vector<uint8_t>* out, int* rc);

}  // namespace zelko::net
