#include "app/shell/sound.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/shell_hooks.h"
#include "foundation/engine_context.h"
#include "foundation/io/fpath.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"
#include "platform/audio_player.h"

namespace zelko {

bool soundFlag = true;
bool musicFlag = true;
float musicVolume = 1.0f;
pPtr<pSound> musicSound;
std::list<pPtr<pSound>> soundList;
std::unordered_map<std::string, cached_sound> soundDataCache;

namespace {

bool g_players_stopped = false;

std::string cache_key(const char* name) { return io::fpath(name).full(); }

cached_sound& add_to_cache(const char* name, const pPtr<pBuffer>& data) {
  if (soundDataCache.size() > sound_cache_limit) soundDataCache.clear();
  cached_sound& entry = soundDataCache[cache_key(name)];
  entry = cached_sound{};
  entry.data = data;
  return entry;
}

// The cache's entry for these very bytes, or null (emptied or replaced
// since they were handed out).
cached_sound* cache_entry_of(const char* name, const pPtr<pBuffer>& data) {
  auto hit = soundDataCache.find(cache_key(name));
  return hit != soundDataCache.end() && hit->second.data.get() == data.get() ? &hit->second : nullptr;
}

// Whether the file is there, on a file system with paths, and empty.
bool file_is_empty(const char* path) {
  io::pIOServer* server = engine_context().ioServer();
  if (!server || !server->exist(path, 0, true)) return false;
  struct stat st {};
  return stat(server->getFullPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

std::string this_thread_name() {
  char name[16] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// The one line a play of bytes that make no player says.
void log_not_played(const char* name, const std::string& refusal, const pPtr<pBuffer>& data) {
  if (!refusal.empty()) {
    log_message("sound", "error: %s: %s; not played", name, refusal.c_str());
  } else {
    log_message("sound", "error: %s: %d bytes that are no sound the mixer decodes (WAV, OGG, MP3...)", name,
                static_cast<int>(data->size()));
  }
}

// A sound's load on a loader worker: reads the file (unless its bytes came
// from the cache) and prepares it there, so that no sound is decoded on the
// main thread. An effect is decoded whole (the clip comes back for the
// cache to share); music is opened as a stream that reads the bytes in
// place.
class sound_task final : public pIOTask {
 public:
  // cached: the bytes, when the cache had them (nothing is read then).
  // make: make the player too (not while the run ends: see
  // stopSoundPlayers).
  sound_task(pTaskEmployer* employer, const char* path, const pPtr<pBuffer>& cached, bool stream, bool make)
      : pIOTask(employer, 0, path), from_cache(static_cast<bool>(cached)), stream_(stream), make_(make) {
    if (cached) {
      data = cached;
      done = true;
      depends.clear();  // nothing to look for in the file system
    }
  }

  const char* getClassName() override { return "pSoundTask"; }

  void run() override {
    if (!data) {
      pIOTask::run();
      if (!data) empty = file_is_empty(file.full());
    }
    if (!data || !make_ || made) return;
    const void* bytes = data->getData();
    const auto size = static_cast<size_t>(data->size());
    if (stream_) {
      player = platform::audio_prepare_stream(bytes, size, &refusal);
    } else {
      effect = platform::audio_decode_effect(bytes, size);
      refusal = effect.refusal;
    }
    made_on = this_thread_name();
    // A preparation given up as the run ended says nothing of the bytes.
    made = !platform::audio_decodes_abandoned();
    if (!made) player.reset(), effect = {};
  }

  bool wants_player() const { return make_; }

  const bool from_cache;
  // The file is there but holds no byte (a read gives nothing for it).
  bool empty = false;
  // Set by run: the music's player or the decoded effect (neither when the
  // bytes are refused or no sound), why they were refused, and where they
  // were made.
  bool made = false;
  std::unique_ptr<platform::audio_player> player;
  platform::decoded_effect effect;
  std::string refusal;
  std::string made_on;

 private:
  bool stream_;
  bool make_;
};

}  // namespace

pSoundImp::pSoundImp(const char* name, bool stream) : stream_(stream) {
  auto hit = soundDataCache.find(cache_key(name));
  if (hit != soundDataCache.end()) {
    data_ = hit->second.data;
    if (startFromCache(name, hit->second)) return;
  }
  load(name);
}

bool pSoundImp::startFromCache(const char* name, cached_sound& entry) {
  // While the run ends no device opens: the load keeps the old way.
  if (g_players_stopped) return false;
  if (!platform::audio_open()) {
    player_ = platform::null_audio_player();  // no driver: silent
    return true;
  }
  if (stream_) {
    if (!entry.streams) return false;
    player_ = platform::audio_reopen_stream(data_->getData(), static_cast<size_t>(data_->size()));
    if (!player_) return false;
    made_on_ = this_thread_name();
    return true;
  }
  if (!entry.effect_known) return false;
  if (!entry.clip) {
    log_not_played(name, entry.refusal, data_);
    return true;
  }
  player_ = platform::audio_clip_player(entry.clip);
  if (!player_) {
    // Decoded for a device that has closed since: decoded again.
    entry.effect_known = false;
    entry.clip.reset();
    return false;
  }
  made_on_ = entry.decoded_on;
  return true;
}

pSoundImp::~pSoundImp() {
  // The loader may still hold the read; it must not come back here.
  if (pending_) pending_->employer = nullptr;
  player_.reset();
  data_.release();
}

void pSoundImp::load(const char* name) {
  // The device opens here, on the main thread, for the worker to decode
  // into its format; not while the run ends.
  const bool make = !g_players_stopped;
  if (make) platform::audio_open();
  pending_ = new sound_task(this, name, data_, stream_, make);
  al_push(pending_);
}

bool pSoundImp::streams() const { return player_ && player_->streams(); }

void pSoundImp::play() {
  if (player_) player_->play();
  play_requested_ = true;
}

void pSoundImp::stop() {
  if (player_) player_->stop();
  play_requested_ = false;
}

void pSoundImp::setVolume(float volume) {
  volume_ = volume;
  if (player_) player_->set_volume(volume);
}

bool pSoundImp::isPlaying() { return (player_ && player_->is_playing()) || pending_ != nullptr; }

float pSoundImp::currentTime() { return player_ ? static_cast<float>(player_->current_time()) : 0.0f; }

void pSoundImp::setLooping(bool on) {
  loop = on;
  if (player_) player_->set_loops(on ? -1 : 0);
}

void pSoundImp::taskReady(pTask* task) {
  if (task != pending_) return;
  auto* t = static_cast<sound_task*>(task);
  // Every try failed (a task handed back unrun at the end of the run has
  // tries left and is no failure).
  if (!t->data && !t->isDone() && t->tries >= t->try_limit) {
    if (t->empty) {
      log_message("sound", "error: %s: the file is empty; not played", t->file.full());
    } else {
      log_message("sound", "error: %s: no such file in its mount, or it could not be read", t->file.full());
    }
  }
  pending_ = nullptr;
  if (!t->data) return;
  cached_sound* entry = nullptr;
  if (!t->from_cache) {
    data_ = t->data;
    entry = &add_to_cache(t->file.full(), data_);
  } else {
    entry = cache_entry_of(t->file.full(), data_);
  }
  // The run is ending: keep the bytes, open no device for them.
  if (g_players_stopped) return;
  if (!t->wants_player()) {
    // Read while the run was ending, handed back after a reset: the player
    // is made from the bytes now, on a worker too.
    load(t->file.full());
    return;
  }
  // Handed back unrun (the loader stopped first) or given up while a run
  // ended: made again, since sounds play on.
  if (!t->made) {
    load(t->file.full());
    return;
  }
  made_on_ = t->made_on;
  if (stream_) {
    player_ = std::move(t->player);
    if (entry && player_ && player_->streams()) entry->streams = true;
  } else if (t->effect.no_device) {
    player_ = platform::null_audio_player();
  } else {
    // What this decode learnt serves every later play of the name.
    if (entry) {
      entry->effect_known = true;
      entry->clip = t->effect.clip;
      entry->refusal = t->effect.refusal;
      entry->decoded_on = t->made_on;
    }
    player_ = platform::audio_clip_player(t->effect.clip);
  }
  if (!player_ && !t->effect.clip) log_not_played(t->file.full(), t->refusal, data_);
  setVolume(volume_);
  setLooping(loop);
  if (play_requested_) play();
}

void toggleSound(bool on) { soundFlag = on; }
bool getSoundFlag() { return soundFlag; }

void toggleMusic(bool on) {
  musicFlag = on;
  if (!on) stopMusic();
}

bool getMusicFlag() { return musicFlag; }

pSound* playSound(const char* name, bool loop) {
  if (!name || !soundFlag || !*name) return nullptr;
  log_message("sound", "create new sound, loop:%d", loop ? 1 : 0);
  pPtr<pSound> s(new pSoundImp(name));
  s->setLooping(loop);
  s->setVolume(1.0f);
  s->play();
  soundList.push_back(s);
  return s.get();
}

pSound* playMusic(const char* name, bool loop) {
  if (!name || !*name) return nullptr;
  if (musicSound && musicSound->isPlaying()) musicSound->stop();
  console_print("playMusic: %s [%d]\n", name, loop ? 1 : 0);
  musicSound = new pSoundImp(name, true);
  musicSound->setLooping(loop);
  musicSound->setVolume(musicVolume);
  if (musicFlag) musicSound->play();
  return musicSound.get();
}

void stopMusic() {
  if (!musicSound) return;
  musicSound->stop();
  musicSound.release();
}

void setMusicVolume(float volume) {
  musicVolume = volume;
  if (musicSound && musicSound->isPlaying()) musicSound->setVolume(volume);
}

void clearSoundData() { soundDataCache.clear(); }

void resetSounds() {
  g_players_stopped = false;
  platform::audio_abandon_decodes(false);
  soundList.clear();
  soundDataCache.clear();
  if (musicSound) musicSound->stop();
}

void tickSounds(uint32_t frame) {
  if (static_cast<int32_t>(frame) % 30 != 0) return;
  if (musicSound && !musicSound->isPlaying() && musicFlag) musicSound->play();
  for (auto it = soundList.begin(); it != soundList.end();) {
    if (!(*it)->isPlaying()) {
      it = soundList.erase(it);
    } else {
      ++it;
    }
  }
}

void setMusicPaused(bool pause) {
  if (!musicSound) return;
  if (pause) {
    musicSound->stop();
  } else if (musicFlag) {
    musicSound->play();
  }
}

void stopSoundPlayers() {
  g_players_stopped = true;
  // The decodes still running on the loader's workers give up, so stopping
  // the loader next does not wait for them.
  platform::audio_abandon_decodes(true);
}

void releaseSounds() {
  musicSound.release();
  soundList.clear();
  soundDataCache.clear();
}

namespace {

// The application's way to the sound manager.
class sound_hooks final : public sys::pSoundHooks {
 public:
  void reset() override { resetSounds(); }
  void release() override { releaseSounds(); }
  void tick(uint32_t frame) override { tickSounds(frame); }
  void setMusicPaused(bool paused) override { zelko::setMusicPaused(paused); }
  void stopPlayers() override { stopSoundPlayers(); }
};

}  // namespace

void install_sound_hooks() {
  static sound_hooks hooks;
  sys::set_sound_hooks(&hooks);
}

}  // namespace zelko
