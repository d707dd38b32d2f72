// Header checks for sound files before the mixer reads them.
//
// The mixer's own readers trust what a file's header says: a WAV or AIFF
// that gives 0 channels ends the process with a division by zero while the
// mixer merely opens it, a chunk length past the end of the file makes the
// AIFF reader write past a buffer, a WAV sampler chunk that announces more
// loops than it holds makes the reader walk off its copy, and a long MP3
// title tag is copied from a fixed buffer by the length the tag announces.
// Sounds arrive from updates, so a server can deliver any of these: they are
// refused here, by the fields the readers use, and every well-formed file
// passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelko::platform {

// The channel counts the mixer converts from: 1 to 8.
constexpr unsigned max_sound_channels = 8;
// Sample rates from this one up overflow the mixer's resampler sizes (the
// mixer itself refuses them, but only after sizing buffers from them).
constexpr uint32_t sound_rate_limit = 4194304;

// Empty when the header of a WAV, AIFF or MP3 file (or any other file: those
// are not looked at here) holds only fields the mixer's readers take safely;
// otherwise why not, as a phrase that follows the file's name ("its WAV
// format chunk gives 0 channels").
std::string audio_header_fault(const void* data, size_t size);

}  // namespace zelko::platform
