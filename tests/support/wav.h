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

// Pieces of RIFF WAVE files with any header fields, for files a hostile
// source could deliver.
// A chunk: its type, the length it announces (the body's own when -1) and
// its body (no pad byte is added).
std::string riff_chunk(const std::string& type, const std::string& body, int64_t declared = -1);
// The body of a WAV format chunk.
std::string wav_format(uint16_t encoding, uint16_t channels, uint32_t rate, uint16_t block_align, uint16_t bits);
// "RIFF", the length of what follows, "WAVE", then the chunks.
std::string riff_wave(const std::string& chunks);
// A 44-byte WAV whose format chunk gives 0 channels (and a block align of
// 0).
std::string zero_channel_wav();

// A mono 16-bit FLAC stream at `rate` Hz (44.1 kHz: 2,000 frames play for
// 50 minutes) of `frames` frames of 65,535 samples of one value each (13
// bytes a frame: 2,000 frames are 26 KB), whose stream information
// announces `total` samples (0: unknown) of `announced_channels` channels.
// frame_rate: each frame gives its own rate in Hz (0: the stream's) and
// holds block samples (at most 65535).
std::string flat_flac(uint32_t frames, uint64_t total, uint32_t announced_channels = 1, uint32_t rate = 44100,
                      uint32_t frame_rate = 0, uint32_t block = 65535);

}  // namespace zelko::test
