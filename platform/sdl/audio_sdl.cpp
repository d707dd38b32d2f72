// Audio through SDL2_mixer: every player is a decoded chunk played on a free
// mixer channel.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/byte_order.h"
#include "foundation/log.h"
#include "platform/audio_player.h"

namespace zelko::platform {

namespace {

enum class device_state { closed, open, failed };
device_state g_state = device_state::closed;
bool g_headless = false;
std::string g_driver = "none";
int g_frequency = 0;
int g_channels = 0;
Uint16 g_format = 0;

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

class mixer_player : public audio_player {
 public:
  explicit mixer_player(Mix_Chunk* chunk) : chunk_(chunk) {}
  ~mixer_player() override {
    if (owns_channel()) Mix_HaltChannel(channel_);
    Mix_FreeChunk(chunk_);
  }

  void play() override {
    if (owns_channel()) Mix_HaltChannel(channel_);
    channel_ = Mix_PlayChannel(-1, chunk_, loops_);
    if (channel_ < 0) {
      log_message("audio", "[channel] play failed: %s", Mix_GetError());
      return;
    }
    started_ = SDL_GetTicks64();
  }
  void stop() override {
    if (owns_channel()) Mix_HaltChannel(channel_);
    channel_ = -1;
  }
  void set_volume(float volume) override {
    volume = std::clamp(volume, 0.0f, 1.0f);
    Mix_VolumeChunk(chunk_, static_cast<int>(volume * MIX_MAX_VOLUME + 0.5f));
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
  // A channel is ours while it still holds our chunk.
  bool owns_channel() const { return channel_ >= 0 && Mix_GetChunk(channel_) == chunk_; }
  double duration() const {
    int bytes_per_frame = SDL_AUDIO_BITSIZE(g_format) / 8 * g_channels;
    if (bytes_per_frame <= 0 || g_frequency <= 0) return 0;
    return static_cast<double>(chunk_->alen) / bytes_per_frame / g_frequency;
  }

  Mix_Chunk* chunk_;
  int channel_ = -1;
  int loops_ = 0;
  Uint64 started_ = 0;
};

}  // namespace

void audio_set_headless(bool headless) { g_headless = headless; }

bool audio_open() {
  if (g_state != device_state::closed) return g_state == device_state::open;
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
  Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
  Mix_AllocateChannels(64);
  Mix_QuerySpec(&g_frequency, &g_format, &g_channels);
  const char* name = SDL_GetCurrentAudioDriver();
  g_driver = name ? name : "unknown";
  g_state = device_state::open;
  log_message("audio", "[%s] audio open: %d Hz, %d channels", g_driver.c_str(), g_frequency,
              g_channels);
  return true;
}

void audio_close() {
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

// What decoded_bytes answers for a sound whose length no decoder tells
// before decoding it: a MIDI sequence, which a stream decoder opens but
// cannot measure (the chunk load runs that decoder to the sound's end, and a
// sequence of a few dozen bytes can play for days), and a Creative Voice
// file, which only the chunk loader reads (its blocks set any sample rate
// down to 1 Hz and repeat silence, so a few kilobytes resample to
// gigabytes).
constexpr double length_unknown = -2;

bool is_creative_voice(const void* data, int size) {
  static constexpr char magic[] = "Creative Voice File\x1A";
  return size >= static_cast<int>(sizeof magic - 1) && std::memcmp(data, magic, sizeof magic - 1) == 0;
}

// The length of the sound in the device's format, from the header the
// decoders read when they open it as a stream (nothing is decoded); -1 when
// no decoder reads it, length_unknown when the one that does tells no
// length. A length is known before the decode, so a small file that would
// expand past any memory is refused before it does.
double decoded_bytes(const void* data, int size) {
  if (is_creative_voice(data, size)) return length_unknown;
  SDL_RWops* rw = SDL_RWFromConstMem(data, size);
  if (!rw) return -1;
  Mix_Music* music = Mix_LoadMUS_RW(rw, 1);
  if (!music) return -1;
  double seconds = Mix_MusicDuration(music);
  Mix_FreeMusic(music);
  if (!(seconds >= 0)) return length_unknown;
  // A WAV's length as the stream reader gives it is what its data chunk
  // announces; the chunk load plays only what the file holds, so a file cut
  // short counts by the bytes it has.
  const double held = wav_seconds_held(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
  if (held >= 0 && held < seconds) seconds = held;
  return seconds * g_frequency * g_channels * (SDL_AUDIO_BITSIZE(g_format) / 8);
}

}  // namespace

std::unique_ptr<audio_player> audio_player_from_bytes(const void* data, size_t size, std::string* refusal) {
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return nullptr;
  if (!audio_open()) return null_audio_player();
  const double bytes = decoded_bytes(data, static_cast<int>(size));
  if (bytes == length_unknown) {
    if (refusal) *refusal = "its decoder cannot tell how long it plays before decoding all of it";
    return nullptr;
  }
  if (bytes > max_decoded_sound_bytes) {
    if (refusal) {
      char text[160];
      std::snprintf(text, sizeof text, "it would decode to %.0f MiB, more than the %.0f MiB a sound may take",
                    bytes / (1024 * 1024), max_decoded_sound_bytes / (1024 * 1024));
      *refusal = text;
    }
    return nullptr;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) return nullptr;
  Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
  if (!chunk) return nullptr;
  return std::make_unique<mixer_player>(chunk);
}

}  // namespace zelko::platform
