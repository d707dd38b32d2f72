// Small sound fixtures generated in memory.
#pragma once

#include <string>

namespace zelko::test {

// A 16-bit mono 22050 Hz WAV file holding a sine tone of the given length.
std::string make_wav(double seconds, double hz = 440.0);

}  // namespace zelko::test
