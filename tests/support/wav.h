// Small sound fixtures generated in memory.
#pragma once

#include <cstdint>
#include <string>

namespace zelko::test {

// A 16-bit mono 22050 Hz WAV file holding a sine tone of the given length.
std::string make_wav(double seconds, double hz = 440.0);

// An 8-bit mono PCM WAV of `bytes` silent samples at `rate` Hz, whose data
// chunk announces `declared` bytes (the real count when 0).
std::string make_wav8(uint32_t rate, uint32_t bytes, uint32_t declared = 0);

}  // namespace zelko::test
