#include "app/shell/sound.h"

#include <cstdio>
#include <string>

#include "app/shell_hooks.h"
#include "foundation/io/fpath.h"
#include "foundation/log.h"
#include "platform/audio_player.h"

namespace zelko {

bool soundFlag = true;
bool musicFlag = true;
float musicVolume = 1.0f;
pPtr<pSound> musicSound;
std::list<pPtr<pSound>> soundList;
std::unordered_map<std::string, pPtr<pBuffer>> soundDataCache;

namespace {

bool g_players_stopped = false;

std::string cache_key(const char* name) { return io::fpath(name).full(); }

void add_to_cache(const char* name, const pPtr<pBuffer>& data) {
  if (soundDataCache.size() > sound_cache_limit) soundDataCache.clear();
  soundDataCache[cache_key(name)] = data;
}

}  // namespace

pSoundImp::pSoundImp(const char* name) {
  auto hit = soundDataCache.find(cache_key(name));
  if (hit != soundDataCache.end()) {
    data_ = hit->second;
    makePlayer(name);
    return;
  }
  pending_ = new pIOTask(this, 0, name);
  al_push(pending_);
}

pSoundImp::~pSoundImp() {
  // The loader may still hold the read; it must not come back here.
  if (pending_) pending_->employer = nullptr;
  player_.reset();
  data_.release();
}

void pSoundImp::makePlayer(const char* name) {
  std::string refusal;
  player_ = platform::audio_player_from_bytes(data_->getData(), static_cast<size_t>(data_->size()), &refusal);
  if (!player_ && !refusal.empty()) {
    log_message("sound", "error: %s: %s; not played", name, refusal.c_str());
  } else if (!player_) {
    log_message("sound", "error: %s: %d bytes that are no sound the mixer decodes (WAV, OGG, MP3...)",
                name, static_cast<int>(data_->size()));
  }
}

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
  auto* io_task = static_cast<pIOTask*>(task);
  // Every try failed (a task handed back unrun at the end of the run has
  // tries left and is no failure).
  if (pending_ && !io_task->data && !io_task->isDone() && io_task->tries >= io_task->try_limit) {
    log_message("sound", "error: %s: no such file in its mount, or it could not be read",
                io_task->file.full());
  }
  if (pending_ && io_task->data) {
    data_ = io_task->data;
    if (g_players_stopped) {
      // The run is ending: keep the bytes, open no device for them.
      add_to_cache(io_task->file.full(), data_);
      pending_ = nullptr;
      return;
    }
    makePlayer(io_task->file.full());
    setVolume(volume_);
    setLooping(loop);
    if (play_requested_) play();
    add_to_cache(io_task->file.full(), data_);
  }
  pending_ = nullptr;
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
  musicSound = new pSoundImp(name);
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

void stopSoundPlayers() { g_players_stopped = true; }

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
