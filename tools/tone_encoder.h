// Sound files made in code, for the demo's music, the tests and the
// benchmarks: a few minutes of a generated piece need no large file in the
// repository, and each kind is written by its own encoder (through
// libsndfile: Vorbis, Opus, LAME's MP3, FLAC), so the decoders see what a
// real file holds.
#pragma once

#include <string>

namespace zelko::tools {

// `seconds` of a generated piece (two slowly gliding tones over a soft hum
// and a little noise; 44.1 kHz, 48 kHz for Opus) encoded as `kind`: "ogg"
// (Vorbis), "opus", "mp3", "flac", "wav" or "aiff" (16-bit PCM). `quality`
// 0 to 1, for the lossy kinds (lower: smaller files). `rate`, when not 0,
// samples the piece at that rate instead, as far as the encoder takes it
// (a file of a rate no real sound has, for the checks that refuse it). The
// file's bytes, or "" with *error set.
std::string encode_tone(const std::string& kind, double seconds, int channels = 2, double quality = 0.4,
                        std::string* error = nullptr, int rate = 0);

}  // namespace zelko::tools
