// Whole-sound decoding of the compressed kinds (Ogg Vorbis, Ogg Opus, FLAC,
// MP3) into a chunk in the device's format, through the codec libraries
// the mixer itself decodes them with.
//
// The mixer's own chunk loader holds the audio device's lock for the whole
// decode of these kinds (it drives a music reader), which stalls the mixing
// and every mixer call on the main thread for as long as a long effect takes
// to decode; these decoders share no state with the mixer and run on any
// thread, the device's lock untouched.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelko::platform {

// The device format decoded sounds are converted to.
struct device_format {
  int frequency;
  SDL_AudioFormat format;
  int channels;
};

enum class decode_result {
  not_mine,  // none of these kinds: the mixer's chunk loader reads it
  decoded,   // *chunk holds the sound
  failed,    // one of these kinds that did not decode to any sound
  too_long,  // it decodes to more than max_bytes
};

// Decodes the whole sound when it is one of the kinds above, at most
// max_bytes of it in the device's format; *chunk then owns its samples
// (Mix_FreeChunk frees them), in a buffer of about their size.
// expected_bytes: what the sound was reckoned to decode to (0 or less when
// not known), the size the buffer starts at; a sound longer than that
// still decodes whole.
decode_result decode_compressed(const uint8_t* data, size_t size, const device_format& out, double max_bytes,
                                double expected_bytes, Mix_Chunk** chunk);

}  // namespace zelko::platform
