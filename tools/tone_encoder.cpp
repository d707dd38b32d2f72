/*
 * Encodes a generated signal into the chosen format entirely in memory. libsndfile is opened
 * through a virtual I/O table whose callbacks read, write and seek inside a memory_file (a string
 * plus a cursor). encode_tone picks the format and rate from `kind`, opens the virtual file, sets
 * a compression level for the lossy kinds, writes samples in batches of 4096 frames, then closes.
 * The bytes are returned only after sf_close succeeds, so whatever the encoder writes while
 * closing is part of the result.
 */
#include "tone_encoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zelko::tools {

namespace {

// The file written into memory through libsndfile's virtual I/O.
struct memory_file {
  std::string bytes;
  // The cursor may pass the end of `bytes` after a seek; reads there return 0 bytes and writes
  // there grow the string.
  sf_count_t at = 0;
};

sf_count_t mem_length(void* user) { return static_cast<sf_count_t>(static_cast<memory_file*>(user)->bytes.size()); }

// Any `whence` other than SEEK_CUR or SEEK_END counts from 0. The result is clamped at 0 but not
// at the end: SEEK_END with -4 on 100 bytes gives 96, and SEEK_CUR with -10 at 3 gives 0.
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<memory_file*>(user);
  const sf_count_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size()) : 0;
  f->at = std::max<sf_count_t>(0, base + offset);
  return f->at;
}

// Copies only what lies between the cursor and the end, so a cursor past the end reads 0 bytes.
sf_count_t mem_read(void* to, sf_count_t n, void* user) {
  auto* f = static_cast<memory_file*>(user);
  const sf_count_t left = std::max<sf_count_t>(0, static_cast<sf_count_t>(f->bytes.size()) - f->at);
  n = std::min(n, left);
  std::memcpy(to, f->bytes.data() + f->at, static_cast<size_t>(n));
  f->at += n;
  return n;
}

// A write past the end first resizes the string, which zero-fills any gap left by an earlier seek.
sf_count_t mem_write(const void* from, sf_count_t n, void* user) {
  auto* f = static_cast<memory_file*>(user);
  const size_t end = static_cast<size_t>(f->at + n);
  if (f->bytes.size() < end) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->at, from, static_cast<size_t>(n));
  f->at += n;
  return n;
}

sf_count_t mem_tell(void* user) { return static_cast<memory_file*>(user)->at; }

}  // namespace

std::string encode_tone(const std::string& kind, double seconds, int channels, double quality, std::string* error,
                        int rate) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::string();
  };
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = channels;
  if (kind == "ogg") {
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  } else if (kind == "opus") {
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    info.samplerate = 48000;
  } else if (kind == "mp3") {
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  } else if (kind == "flac") {
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  } else if (kind == "wav") {
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  } else if (kind == "aiff") {
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  } else {
    return fail("no encoder for \"" + kind + "\"");
  }
  // A positive `rate` overrides the default, including Opus's 48000.
  if (rate > 0) info.samplerate = rate;
  memory_file file;
  SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (!sf) return fail(std::string("libsndfile: ") + sf_strerror(nullptr));
  // Only the lossy kinds get a level; the PCM kinds ignore `quality`.
  if (kind == "ogg" || kind == "opus" || kind == "mp3") {
    // libsndfile's level runs the other way: 0 the best, 1 the smallest.
    double level = std::clamp(1.0 - quality, 0.0, 1.0);
    sf_command(sf, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  // For example, 2.5 seconds at 44100 gives 110250 frames, written as 26 full batches of 4096 and
  // a last batch of 3754.
  const auto frames = static_cast<sf_count_t>(seconds * info.samplerate);
  std::vector<float> block(4096 * static_cast<size_t>(channels));
  // The fixed seed makes every call with the same arguments produce the same samples. The
  // generator gives noise in [-0.5, 0.5).
  uint32_t seed = 1;
  for (sf_count_t i = 0; i < frames;) {
    const sf_count_t n = std::min<sf_count_t>(4096, frames - i);
    for (sf_count_t j = 0; j < n; ++j, ++i) {
      const double t = static_cast<double>(i) / info.samplerate;
      // The pitch moves between 190 and 250 Hz over a cycle of about 12.6 seconds.
      const double glide = 220 + 30 * std::sin(t * 0.5);
      const double v = 0.25 * std::sin(2 * M_PI * glide * t) + 0.15 * std::sin(2 * M_PI * 330 * t) * std::sin(t * 3) +
                       0.05 * std::sin(2 * M_PI * 55 * t);
      seed = seed * 1103515245u + 12345u;
      const double noise = static_cast<double>((seed >> 16) & 0x7FFF) / 32768.0 - 0.5;
      for (int c = 0; c < channels; ++c) {
        // Frames are interleaved. Channel 0 gets the full level and every other channel 0.8 of it,
        // plus the same small noise.
        block[static_cast<size_t>(j * channels + c)] = static_cast<float>(v * (c == 0 ? 1.0 : 0.8) + 0.002 * noise);
      }
    }
    // On a short write the file is closed before returning, so the handle is not leaked.
    if (sf_writef_float(sf, block.data(), n) != n) {
      std::string why = sf_strerror(sf);
      sf_close(sf);
      return fail("libsndfile: " + why);
    }
  }
  if (sf_close(sf) != 0) return fail("libsndfile could not finish the file");
  return file.bytes;
}

}  // namespace zelko::tools
