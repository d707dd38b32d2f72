// Audio through SDL2_mixer: an effect is a decoded chunk played on a free
// mixer channel; music is the mixer's one music stream, decoded as it plays
// from the file's bytes.
//
// Threads: players are made on any thread (a loader worker decodes them)
// and used on the main thread. The device's state is what a preparation on
// another thread reads (the mixer's format, its opened readers): opening
// and closing take g_device_mutex exclusively, preparations share it, so
// the device never closes under a decode. Each reader the mixer opens
// lazily is opened when the device opens, so no reader's one-time set-up
// (global tables inside the mixer) runs on a loader thread.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/log.h"
#include "platform/audio_headers.h"
#include "platform/audio_player.h"
#include "platform/sdl/audio_decode.h"
#include "platform/sdl/audio_flac.h"

namespace zelko::platform {

namespace {

enum class device_state { closed, open, failed };
std::atomic<device_state> g_state{device_state::closed};
std::shared_mutex g_device_mutex;
// Channels the mixer opens with, and the most it grows to (each is a few
// dozen bytes; only playing ones are mixed).
constexpr int initial_channels = 64;
constexpr int max_channels = 4096;
bool g_headless = false;
// Raised each time the device opens: what was decoded for one opening of
// the device plays on that opening only.
std::atomic<uint64_t> g_generation{0};
std::string g_driver = "none";
int g_frequency = 0;
int g_channels = 0;
Uint16 g_format = 0;

// A reader over bytes in memory, for the mixer's loaders. They close the
// reader they are handed on some failures and not on others, so each is
// handed over without its ownership and closed here, after the loader (or
// the music it made) is done with it.
struct rw_closer {
  void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using rw_handle = std::unique_ptr<SDL_RWops, rw_closer>;

rw_handle memory_reader(const void* data, size_t size) {
  return rw_handle(SDL_RWFromConstMem(data, static_cast<int>(size)));
}

bool open_with(const char* driver) {
  if (driver) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
  // SIGINT and SIGTERM stay the program's: SDL's own handlers would turn
  // them into quit events that a run without an event pump never reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log_message("audio", "[%s] audio init failed: %s", driver ? driver : "system", SDL_GetError());
    return false;
  }
  if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    log_message("audio", "[%s] open audio failed: %s", driver ? driver : "system", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

int mixer_volume(float volume) { return static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f); }

// Whether the device is open now, and still the opening stamped
// generation (main thread).
bool device_is(uint64_t generation) { return g_state == device_state::open && g_generation == generation; }

}  // namespace

class audio_clip {
 public:
  audio_clip(Mix_Chunk* chunk, uint64_t generation) : chunk(chunk), generation(generation) {}
  ~audio_clip() {
    // Never while the device closes; a closed mixer frees a chunk alone.
    std::shared_lock<std::shared_mutex> lock(g_device_mutex);
    Mix_FreeChunk(chunk);
  }
  audio_clip(const audio_clip&) = delete;
  audio_clip& operator=(const audio_clip&) = delete;

  Mix_Chunk* const chunk;
  const uint64_t generation;
};

namespace {

// Which player holds each mixer channel (main thread). Players of one clip
// play the same chunk, so the chunk on a channel does not tell whose it is.
std::vector<const audio_player*> g_channel_owner;

// A clip played on a free mixer channel at the player's own volume.
class mixer_player : public audio_player {
 public:
  explicit mixer_player(std::shared_ptr<audio_clip> clip) : clip_(std::move(clip)) {}
  ~mixer_player() override { stop(); }

  void play() override {
    stop();
    // Decoded for a device that has closed since: nothing to play it on.
    if (!device_is(clip_->generation)) return;
    const int channel = free_channel();
    // The volume is the channel's, set before it starts, so the sound never
    // begins at the volume of the channel's last sound.
    if (channel >= 0) Mix_Volume(channel, volume_);
    if (channel < 0 || Mix_PlayChannel(channel, clip_->chunk, loops_) < 0) {
      log_message("audio", "[channel] play failed: %s", channel < 0 ? "every channel is busy" : Mix_GetError());
      return;
    }
    channel_ = channel;
    g_channel_owner[static_cast<size_t>(channel)] = this;
    started_ = SDL_GetTicks64();
  }
  void stop() override {
    if (owns_channel()) {
      Mix_HaltChannel(channel_);
      g_channel_owner[static_cast<size_t>(channel_)] = nullptr;
    }
    channel_ = -1;
  }
  void set_volume(float volume) override {
    // A volume that is no number says nothing: the sound keeps the one it
    // has (clamping would pass NaN through to the integer conversion).
    if (std::isnan(volume)) return;
    volume_ = mixer_volume(volume);
    if (owns_channel()) Mix_Volume(channel_, volume_);
  }
  void set_loops(int loops) override { loops_ = loops; }
  bool is_playing() const override { return owns_channel() && Mix_Playing(channel_); }
  double current_time() const override {
    if (!is_playing()) return 0;
    double t = static_cast<double>(SDL_GetTicks64() - started_) / 1000.0;
    double length = duration();
    return length > 0 && loops_ != 0 ? std::fmod(t, length) : std::min(t, length);
  }

 private:
  // A channel that plays nothing. Each player plays on its own, however
  // many play at once; the mixer's channels are a pool, doubled when every
  // one of them is busy, so a sound started while the pool is full is heard
  // instead of silently dropped. -1 when the pool is full at its limit.
  static int free_channel() {
    const int have = Mix_AllocateChannels(-1);
    g_channel_owner.resize(static_cast<size_t>(have));
    // Only this thread starts sounds: a channel found free stays free.
    for (int i = 0; i < have; ++i) {
      if (!Mix_Playing(i)) return i;
    }
    if (have >= max_channels) return -1;
    const int grown = Mix_AllocateChannels(std::min(have * 2, max_channels));
    g_channel_owner.resize(static_cast<size_t>(std::max(grown, 0)));
    return grown > have ? have : -1;
  }

  // A channel is ours while we started the last sound on it, on the device
  // open now (a closed mixer has no channels to ask).
  bool owns_channel() const {
    return channel_ >= 0 && device_is(clip_->generation) && static_cast<size_t>(channel_) < g_channel_owner.size() &&
           g_channel_owner[static_cast<size_t>(channel_)] == this;
  }
  double duration() const {
    int bytes_per_frame = SDL_AUDIO_BITSIZE(g_format) / 8 * g_channels;
    if (bytes_per_frame <= 0 || g_frequency <= 0) return 0;
    return static_cast<double>(clip_->chunk->alen) / bytes_per_frame / g_frequency;
  }

  std::shared_ptr<audio_clip> clip_;
  int channel_ = -1;
  int volume_ = MIX_MAX_VOLUME;
  int loops_ = 0;
  Uint64 started_ = 0;
};

class mixer_stream;
// The stream the mixer's music plays, if one of ours started it (main
// thread only).
mixer_stream* g_playing_stream = nullptr;

// The mixer's music: one stream plays at a time, decoded as it plays from
// bytes the caller keeps. Starting one stops the one playing.
class mixer_stream : public audio_player {
 public:
  mixer_stream(Mix_Music* music, rw_handle source)
      : source_(std::move(source)), music_(music), generation_(g_generation) {}
  ~mixer_stream() override {
    stop();
    Mix_FreeMusic(music_);
  }

  void play() override {
    // Opened on a device that has closed since: nothing to play it on.
    if (!device_is(generation_)) return;
    Mix_VolumeMusic(volume_);
    // The mixer plays a music once for 0 (or 1) and without end for -1.
    if (Mix_PlayMusic(music_, loops_ < 0 ? -1 : 1) != 0) {
      log_message("audio", "[music] play failed: %s", Mix_GetError());
      if (g_playing_stream == this) g_playing_stream = nullptr;
      return;
    }
    g_playing_stream = this;
  }
  void stop() override {
    if (g_playing_stream != this) return;
    Mix_HaltMusic();
    g_playing_stream = nullptr;
  }
  void set_volume(float volume) override {
    if (std::isnan(volume)) return;
    volume_ = mixer_volume(volume);
    if (g_playing_stream == this) Mix_VolumeMusic(volume_);
  }
  void set_loops(int loops) override { loops_ = loops; }
  bool is_playing() const override { return g_playing_stream == this && Mix_PlayingMusic(); }
  double current_time() const override {
    if (!is_playing()) return 0;
    const double at = Mix_GetMusicPosition(music_);
    return at > 0 ? at : 0;
  }
  bool streams() const override { return true; }

 private:
  rw_handle source_;  // the bytes' reader, closed after the music is freed
  Mix_Music* music_;
  uint64_t generation_;
  int volume_ = MIX_MAX_VOLUME;
  int loops_ = 0;
};

}  // namespace

void audio_set_headless(bool headless) { g_headless = headless; }

bool audio_open() {
  const device_state state = g_state.load();
  if (state != device_state::closed) return state == device_state::open;
  std::unique_lock<std::shared_mutex> lock(g_device_mutex);
  bool ok = false;
  if (!g_headless) ok = open_with(nullptr);
  if (!ok) {
    if (!g_headless) log_message("audio", "[system] falling back to the dummy audio driver");
    ok = open_with("dummy");
  }
  if (!ok) {
    g_state = device_state::failed;
    log_message("audio", "[device] no audio driver opened; sounds are silent");
    return false;
  }
  // Every reader the players use, opened here; MIDI is never handed to the
  // mixer (see is_midi).
  Mix_Init(MIX_INIT_FLAC | MIX_INIT_MOD | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_OPUS);
  Mix_AllocateChannels(initial_channels);
  Mix_QuerySpec(&g_frequency, &g_format, &g_channels);
  ++g_generation;
  const char* name = SDL_GetCurrentAudioDriver();
  g_driver = name ? name : "unknown";
  g_state = device_state::open;
  audio_abandon_decodes(false);  // a new run's sounds
  log_message("audio", "[%s] audio open: %d Hz, %d channels", g_driver.c_str(), g_frequency,
              g_channels);
  return true;
}

void audio_close() {
  std::unique_lock<std::shared_mutex> lock(g_device_mutex);
  g_playing_stream = nullptr;
  g_channel_owner.clear();
  if (g_state == device_state::open) {
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  g_state = device_state::closed;
  g_driver = "none";
}

const char* audio_driver() { return g_driver.c_str(); }

namespace {

// The most seconds of sound a RIFF WAVE file's data chunk can hold, counted
// from the bytes present (any encoding takes at least its bits per sample
// for each channel); -1 for anything else.
double wav_seconds_held(const uint8_t* d, size_t n) {
  if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return -1;
  uint32_t rate = 0, bits_per_frame = 0;
  for (size_t at = 12; at + 8 <= n;) {
    const uint32_t length = get_le32(d + at + 4);
    const uint8_t* body = d + at + 8;
    const size_t left = n - at - 8;
    if (std::memcmp(d + at, "fmt ", 4) == 0 && left >= 16) {
      rate = get_le32(body + 4);
      bits_per_frame = static_cast<uint32_t>(get_le16(body + 2)) * get_le16(body + 14);
    } else if (std::memcmp(d + at, "data", 4) == 0) {
      if (rate == 0 || bits_per_frame == 0) return -1;
      const double held = static_cast<double>(std::min<size_t>(length, left));
      return held * 8 / bits_per_frame / rate;
    }
    at += 8 + static_cast<size_t>(length) + (length & 1);
  }
  return -1;
}

// The most seconds of sound an 8SVX file's BODY chunk holds (8-bit mono,
// at the rate of its VHDR chunk); -1 for anything else.
double svx_seconds_held(const uint8_t* d, size_t n) {
  if (n < 12 || std::memcmp(d, "FORM", 4) != 0 || std::memcmp(d + 8, "8SVX", 4) != 0) return -1;
  uint32_t rate = 0;
  for (size_t at = 12; at + 8 <= n;) {
    const uint32_t length = get_be32(d + at + 4);
    const size_t left = n - at - 8;
    if (std::memcmp(d + at, "VHDR", 4) == 0 && left >= 14) rate = get_be16(d + at + 20);
    if (std::memcmp(d + at, "BODY", 4) == 0) {
      if (rate == 0) return -1;
      return static_cast<double>(std::min<size_t>(length, left)) / rate;
    }
    at += 8 + static_cast<size_t>(length) + (length & 1);
  }
  return -1;
}

// The CRC-8 (polynomial 0x07) that closes a FLAC frame header.
uint8_t flac_crc8(const uint8_t* d, size_t n) {
  uint8_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= d[i];
    for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
  }
  return c;
}

// The samples of the FLAC frame whose header starts at d[0] (sync code,
// codes, coded frame number, optional size and rate, CRC-8); 0 when no
// valid header starts there.
uint32_t flac_frame_samples(const uint8_t* d, size_t n) {
  if (n < 6 || d[0] != 0xFF || (d[1] & 0xFE) != 0xF8) return 0;
  const unsigned size_code = d[2] >> 4, rate_code = d[2] & 15;
  if (size_code == 0 || rate_code == 15 || (d[3] >> 4) > 10 || ((d[3] >> 1) & 7) == 3 || (d[3] & 1)) return 0;
  size_t at = 4;
  // The frame or sample number, coded as UTF-8 stretched to 7 bytes.
  unsigned extra = 0;
  if (d[at] >= 0x80) {
    if (d[at] < 0xC0 || d[at] == 0xFF) return 0;
    for (uint8_t lead = static_cast<uint8_t>(d[at] << 1); lead & 0x80; lead = static_cast<uint8_t>(lead << 1)) ++extra;
  }
  ++at;
  for (unsigned i = 0; i < extra; ++i, ++at) {
    if (at >= n || (d[at] & 0xC0) != 0x80) return 0;
  }
  uint32_t samples = 0;
  if (size_code == 1) {
    samples = 192;
  } else if (size_code <= 5) {
    samples = 576u << (size_code - 2);
  } else if (size_code == 6) {
    if (at + 1 > n) return 0;
    samples = d[at] + 1u;
    at += 1;
  } else if (size_code == 7) {
    if (at + 2 > n) return 0;
    samples = get_be16(d + at) + 1u;
    at += 2;
  } else {
    samples = 256u << (size_code - 8);
  }
  if (rate_code == 12) at += 1;
  if (rate_code == 13 || rate_code == 14) at += 2;
  if (at + 1 > n || flac_crc8(d, at) != d[at]) return 0;
  return samples;
}

// The most seconds of sound a FLAC stream's frames can hold: every frame
// header found decodes, whatever total the stream information announces
// (0 for unknown, or less than the frames hold), at the stream's rate; -1
// for anything else. A frame of a dozen bytes holds up to 65,536 samples.
double flac_seconds_held(const uint8_t* d, size_t n) {
  const flac_stream_info info = flac_stream_start(d, n);
  if (!info.found || info.rate == 0) return -1;
  uint64_t samples = 0;
  for (size_t i = info.frames_at; i + 6 <= n; ++i) {
    // Every byte is looked at: a long stream takes a while, and the end of
    // the run does not wait for it (the decode that follows gives up too).
    if ((i & 0xFFFF) == 0 && audio_decodes_abandoned()) return -1;
    samples += flac_frame_samples(d + i, n - i);
  }
  return static_cast<double>(samples) / info.rate;
}

// The samples (at 48 kHz) of one Opus packet, from its table-of-contents
// byte and frame count; an empty or cut packet counts as the longest one
// (120 ms).
uint32_t opus_packet_samples(const uint8_t* p, size_t n) {
  constexpr uint32_t longest = 5760;
  if (n == 0) return longest;
  const unsigned config = p[0] >> 3;
  uint32_t frame;
  if (config < 12) {
    frame = 480u << (config & 3);  // 10, 20, 40 ms, and 60 ms below
    if ((config & 3) == 3) frame = 2880;
  } else if (config < 16) {
    frame = 480u << (config & 1);
  } else {
    frame = 120u << (config & 3);
  }
  uint32_t frames = 1;
  if ((p[0] & 3) == 1 || (p[0] & 3) == 2) frames = 2;
  if ((p[0] & 3) == 3) {
    if (n < 2) return longest;
    frames = p[1] & 0x3F;
  }
  return std::min(frame * frames, longest);
}

// The most seconds of sound an Ogg Opus stream's packets hold, each counted
// by its own duration, whatever the pages' granule positions (from which
// the stream reader tells its length) announce: the decoder plays every
// packet there is; -1 for anything else.
double opus_seconds_held(const uint8_t* d, size_t n) {
  if (n < 36 || std::memcmp(d, "OggS", 4) != 0 || std::memcmp(d + 28, "OpusHead", 8) != 0) return -1;
  uint64_t samples = 0;
  bool in_packet = false;  // a packet runs on from the previous segment
  for (size_t at = 0, pages = 0; at + 27 <= n;) {
    if (std::memcmp(d + at, "OggS", 4) != 0) {
      ++at;  // a damaged page: the reader looks for the next one
      continue;
    }
    if ((++pages & 0x3FF) == 0 && audio_decodes_abandoned()) return -1;
    const size_t segments = d[at + 26];
    if (at + 27 + segments > n) break;
    const uint8_t* lacing = d + at + 27;
    size_t body = at + 27 + segments;
    if (!(d[at + 5] & 1)) in_packet = false;  // not a continued page
    for (size_t i = 0; i < segments; ++i) {
      const size_t len = lacing[i];
      if (!in_packet) samples += opus_packet_samples(d + std::min(body, n), std::min(len, n - std::min(body, n)));
      in_packet = len == 255;
      body += len;
    }
    at = std::max(body, at + 1);
  }
  return static_cast<double>(samples) / 48000;
}

// What decoded_bytes answers for a sound whose length no decoder tells
// before decoding it: a MIDI sequence, which a stream decoder opens but
// cannot measure (the chunk load runs that decoder to the sound's end, and a
// sequence of a few dozen bytes can play for days), and a Creative Voice
// file, which only the chunk loader reads (its blocks set any sample rate
// down to 1 Hz and repeat silence, so a few kilobytes resample to
// gigabytes). Both are told by their first bytes, before any reader of the
// mixer parses them.
constexpr double length_unknown = -2;

bool is_creative_voice(const void* data, int size) {
  static constexpr char magic[] = "Creative Voice File\x1A";
  return size >= static_cast<int>(sizeof magic - 1) && std::memcmp(data, magic, sizeof magic - 1) == 0;
}

// The mixer takes a file for a MIDI sequence by these first four bytes.
bool is_midi(const void* data, int size) { return size >= 4 && std::memcmp(data, "MThd", 4) == 0; }

// The length of the sound in the device's format, from the header the
// decoders read when they open it as a stream (nothing is decoded), or for
// what only the chunk loader reads, from the bytes its data holds; -1 when
// no decoder reads it, length_unknown when the one that does tells no
// length. A length is known before the decode, so a small file that would
// expand past any memory is refused before it does.
double decoded_bytes(const void* data, int size) {
  if (is_creative_voice(data, size) || is_midi(data, size)) return length_unknown;
  rw_handle rw = memory_reader(data, static_cast<size_t>(size));
  if (!rw) return -1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const double held = wav_seconds_held(bytes, static_cast<size_t>(size));
  const double frame_bytes = static_cast<double>(g_frequency) * g_channels * (SDL_AUDIO_BITSIZE(g_format) / 8);
  Mix_Music* music = Mix_LoadMUS_RW(rw.get(), 0);
  if (!music) {
    // The chunk loader reads kinds the stream reader does not (ADPCM WAV,
    // 8SVX): those count by the sound their data holds, at their own rate.
    const double svx_held = svx_seconds_held(bytes, static_cast<size_t>(size));
    if (held >= 0) return held * frame_bytes;
    if (svx_held >= 0) return svx_held * frame_bytes;
    return -1;
  }
  double seconds = Mix_MusicDuration(music);
  Mix_FreeMusic(music);
  if (!(seconds >= 0)) return length_unknown;
  // A WAV's length as the stream reader gives it is what its data chunk
  // announces; the chunk load plays only what the file holds, so a file cut
  // short counts by the bytes it has.
  if (held >= 0 && held < seconds) seconds = held;
  // A FLAC stream's announced length binds nothing: the decoder reads every
  // frame there is.
  const double frames_held = flac_seconds_held(bytes, static_cast<size_t>(size));
  if (frames_held >= 0) seconds = frames_held;
  // Nor do an Ogg Opus stream's granule positions.
  const double packets_held = opus_seconds_held(bytes, static_cast<size_t>(size));
  if (packets_held > seconds) seconds = packets_held;
  return seconds * frame_bytes;
}

// Why the bytes are refused before any reader of the mixer sees them
// (empty when they are not): the header fields its readers size and divide
// by are checked first.
std::string header_fault(const void* data, size_t size) {
  std::string fault = audio_header_fault(data, size);
  if (fault.empty()) fault = flac_frames_fault(data, size);
  return fault;
}

std::shared_ptr<audio_clip> clip_of(Mix_Chunk* chunk) {
  return chunk ? std::make_shared<audio_clip>(chunk, g_generation.load()) : nullptr;
}

// A decoded effect from checked bytes (with the device's lock shared).
std::shared_ptr<audio_clip> decode_effect(const uint8_t* data, size_t size, std::string* refusal) {
  auto say = [&](const std::string& why) {
    if (refusal) *refusal = why;
    return nullptr;
  };
  auto too_long = [&](double bytes) {
    char text[160];
    if (bytes > 0) {
      std::snprintf(text, sizeof text, "it would decode to %.0f MiB, more than the %.0f MiB a sound may take",
                    bytes / (1024 * 1024), max_decoded_sound_bytes / (1024 * 1024));
    } else {
      std::snprintf(text, sizeof text, "it decodes to more than the %.0f MiB a sound may take",
                    max_decoded_sound_bytes / (1024 * 1024));
    }
    return say(text);
  };
  const double bytes = decoded_bytes(data, static_cast<int>(size));
  if (bytes == length_unknown) return say("its decoder cannot tell how long it plays before decoding all of it");
  if (bytes > max_decoded_sound_bytes) return too_long(bytes);
  Mix_Chunk* chunk = nullptr;
  const device_format out{g_frequency, g_format, g_channels};
  switch (decode_compressed(data, size, out, max_decoded_sound_bytes, bytes, &chunk)) {
    case decode_result::decoded: return clip_of(chunk);
    case decode_result::failed: return nullptr;
    case decode_result::too_long: return too_long(0);
    case decode_result::not_mine: break;
  }
  // WAV, AIFF, 8SVX and the module kinds: the mixer's chunk loader (the
  // module reader holds the device's lock while it decodes; the others
  // decode without it).
  rw_handle rw = memory_reader(data, size);
  if (!rw) return nullptr;
  return clip_of(Mix_LoadWAV_RW(rw.get(), 0));
}

// SDL keeps a thread's error text (set by the mixer's readers) in storage it
// frees by itself only for the threads it starts: a loader thread that made
// a player frees it when it ends.
void free_sdl_storage_at_thread_end() {
  struct sdl_thread_storage {
    ~sdl_thread_storage() { SDL_TLSCleanup(); }
  };
  thread_local sdl_thread_storage storage;
  (void)storage;
}

// The bytes the mixer is handed: without the leading tags it mishandles.
bool usable_bytes(const void*& data, size_t& size) {
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return false;
  free_sdl_storage_at_thread_end();
  const size_t skip = audio_tag_skip(data, size);
  data = static_cast<const uint8_t*>(data) + skip;
  size -= skip;
  return size > 0;
}

// What the checks every preparation makes first say of the usable bytes,
// with the device's lock shared by the caller (so the device cannot close
// meanwhile).
enum class verdict {
  no_device,  // closed: nothing is made, a player of them is silent
  refused,    // a hostile header: *refusal says why
  abandoned,  // the run ends: nothing is made and nothing said
  go,
};

verdict check(const void* data, size_t size, std::string* refusal) {
  if (g_state != device_state::open) return verdict::no_device;
  std::string fault = header_fault(data, size);
  if (!fault.empty()) {
    if (refusal) *refusal = fault;
    return verdict::refused;
  }
  return audio_decodes_abandoned() ? verdict::abandoned : verdict::go;
}

}  // namespace

decoded_effect audio_decode_effect(const void* data, size_t size) {
  decoded_effect out;
  if (!usable_bytes(data, size)) return out;
  std::shared_lock<std::shared_mutex> lock(g_device_mutex);
  const verdict v = check(data, size, &out.refusal);
  out.no_device = v == verdict::no_device;
  if (v == verdict::go) out.clip = decode_effect(static_cast<const uint8_t*>(data), size, &out.refusal);
  return out;
}

std::unique_ptr<audio_player> audio_clip_player(std::shared_ptr<audio_clip> clip) {
  if (!clip || !device_is(clip->generation)) return nullptr;
  return std::make_unique<mixer_player>(std::move(clip));
}

std::unique_ptr<audio_player> audio_prepare_effect(const void* data, size_t size, std::string* refusal) {
  decoded_effect effect = audio_decode_effect(data, size);
  if (refusal) *refusal = effect.refusal;
  if (effect.no_device) return null_audio_player();
  return audio_clip_player(std::move(effect.clip));
}

std::unique_ptr<audio_player> audio_prepare_stream(const void* data, size_t size, std::string* refusal) {
  if (!usable_bytes(data, size)) return nullptr;
  std::shared_lock<std::shared_mutex> lock(g_device_mutex);
  const verdict v = check(data, size, refusal);
  if (v == verdict::no_device) return null_audio_player();
  if (v != verdict::go) return nullptr;
  if (std::string fault = audio_stream_fault(data, size); !fault.empty()) {
    if (refusal) *refusal = fault;
    return nullptr;
  }
  if (!is_midi(data, static_cast<int>(size)) && !is_creative_voice(data, static_cast<int>(size))) {
    rw_handle rw = memory_reader(data, size);
    if (!rw) return nullptr;
    if (Mix_Music* music = Mix_LoadMUS_RW(rw.get(), 0)) return std::make_unique<mixer_stream>(music, std::move(rw));
  }
  // What the stream reader does not read (ADPCM WAV, 8SVX...) plays decoded.
  return audio_clip_player(decode_effect(static_cast<const uint8_t*>(data), size, refusal));
}

std::unique_ptr<audio_player> audio_reopen_stream(const void* data, size_t size) {
  if (!usable_bytes(data, size) || g_state != device_state::open) return nullptr;
  rw_handle rw = memory_reader(data, size);
  Mix_Music* music = rw ? Mix_LoadMUS_RW(rw.get(), 0) : nullptr;
  if (!music) return nullptr;
  return std::make_unique<mixer_stream>(music, std::move(rw));
}

std::unique_ptr<audio_player> audio_player_from_bytes(const void* data, size_t size, std::string* refusal) {
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return nullptr;
  if (!audio_open()) return null_audio_player();
  return audio_prepare_effect(data, size, refusal);
}

bool audio_stream_play_through(const void* data, size_t size) {
  if (!usable_bytes(data, size)) return false;
  std::shared_lock<std::shared_mutex> lock(g_device_mutex);
  if (check(data, size, nullptr) != verdict::go || !audio_stream_fault(data, size).empty() ||
      is_midi(data, static_cast<int>(size)) || is_creative_voice(data, static_cast<int>(size))) {
    return false;
  }
  rw_handle rw = memory_reader(data, size);
  Mix_Music* music = rw ? Mix_LoadMUS_RW(rw.get(), 0) : nullptr;
  if (!music) return false;
  Mix_FreeMusic(music);
  // The chunk loader runs the same reader over the whole stream; only what
  // a sound may take decoded is run through at once.
  const double bytes = decoded_bytes(data, static_cast<int>(size));
  if (bytes >= 0 && bytes <= max_decoded_sound_bytes) {
    rw_handle whole = memory_reader(data, size);
    if (whole) Mix_FreeChunk(Mix_LoadWAV_RW(whole.get(), 0));
  }
  return true;
}

}  // namespace zelko::platform
