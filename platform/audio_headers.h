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
// passes. An MP3's own leading tag is not refused but held back: the sound
// after it is whole, and only the tag reader mishandles the tag.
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

// The sample rates music streams from: the mixer's stream reader converts
// each piece it reads (4,096 frames of a WAV or AIFF, a FLAC frame, a page
// of Vorbis) to the device's rate inside the audio callback, so a rate far
// below the device's multiplies a piece into gigabytes (4,096 frames at
// 1 Hz are 180 million frames at 44.1 kHz) and holds the callback, and with
// it every mixer call of the main thread, for seconds. Every sound recorded
// to be heard (8 kHz telephony up to 384 kHz studio masters) lies inside.
constexpr uint32_t min_stream_rate = 1000;
constexpr uint32_t max_stream_rate = 384000;

// How many bytes at the start of the file to hold back from the mixer: the
// ID3v2 tags there whose texts its tag reader would mishandle (a title
// longer than its buffer, as an encoder writes a long one). The tag only
// names the sound, which lies whole after it: the mixer is handed the bytes
// from there. 0 for a file without such a tag.
size_t audio_tag_skip(const void* data, size_t size);

// Where a FLAC stream's frames begin and the sample rate its stream
// information gives, after a leading ID3v2 tag its decoder passes over;
// found is false when the bytes open no FLAC stream.
struct flac_stream_info {
  bool found = false;
  size_t frames_at = 0;
  uint32_t rate = 0;
};
flac_stream_info flac_stream_start(const void* data, size_t size);

// Empty when the header of a WAV or AIFF file (or any other file: those are
// not looked at here) holds only fields the mixer's readers take safely and,
// for a WAV, an encoding they decode; otherwise why not, as a phrase that
// follows the file's name ("its WAV format chunk gives 0 channels"). It is
// handed the bytes after what audio_tag_skip holds back, so a leading MP3
// tag is never the reason.
std::string audio_header_fault(const void* data, size_t size);

// Empty when the stream reader converts the sound sensibly; otherwise why
// not, as a phrase that follows the file's name: the sample rate of a WAV
// in an encoding the stream reader reads, of an AIFF, of a FLAC stream's
// information (the reader converts every frame at that rate) or of any
// link of an Ogg Vorbis stream lies outside min_stream_rate to
// max_stream_rate. Opus (always 48 kHz) and MP3 (8 to 48 kHz) need no
// check; what the stream reader does not read (ADPCM WAV, 8SVX) is decoded
// whole with an effect's limits instead. Meant for bytes audio_header_fault
// passed.
std::string audio_stream_fault(const void* data, size_t size);

}  // namespace zelko::platform
