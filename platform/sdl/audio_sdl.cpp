// Audio through SDL2_mixer: every player is a decoded chunk played on a free
// mixer channel.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <string>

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

std::unique_ptr<audio_player> audio_player_from_bytes(const void* data, size_t size) {
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return nullptr;
  if (!audio_open()) return null_audio_player();
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) return nullptr;
  Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
  if (!chunk) return nullptr;
  return std::make_unique<mixer_player>(chunk);
}

}  // namespace zelko::platform
