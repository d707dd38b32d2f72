// Music and sound effects.
//
// zelko::pSound is the script-visible sound object; zelko::pSoundImp plays a
// sound file of the virtual file system through the platform's audio player
// (platform/audio_player.h). Around it sits the sound manager: free functions
// over global state (the two switches, the one music object, the list of
// effects started by playSound and a small cache of loaded sound files).
//
// Ownership: the manager keeps every object it returns (the music handle and
// the effect list hold the counts); scripts receive them without a share.
// Loading: the first play of a name queues a task on the loader that reads
// the file and prepares it on the worker: an effect is decoded whole there,
// music is opened as a stream over the bytes (it is decoded as it plays, so
// a track of any length plays in about its file's memory). The player comes
// back ready on the main thread during the logic step (taskReady); until
// then the sound counts as loading. A sound destroyed while its load is
// pending cancels the load, so the hand-back never reaches it.
// The cache keeps the bytes with what was made of them: the decoded effect,
// shared by every player of the name, and whether the stream reader took
// them. A later play of a cached name makes its player at once, inside the
// call, decoding nothing (music opens its stream over the cached bytes).
// Threads: the manager and the sound objects are the main thread's; only
// the task's read and decode run on a loader worker.
// Units: volume 0.0 to 1.0; times in seconds; frames count logic steps.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/buffer.h"
#include "foundation/io/loader.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko::platform {
class audio_clip;
class audio_player;
}

namespace zelko {

class pSound : public script::pScriptable {
 public:
  // Starts from the beginning.
  virtual void play() = 0;
  virtual void stop() = 0;
  virtual void setVolume(float volume) = 0;
  virtual bool isPlaying() = 0;
  // Playing position in seconds.
  virtual float currentTime() = 0;
  virtual void setLooping(bool loop) = 0;

  bool loop = false;
};

// A loaded sound file as the cache keeps it.
struct cached_sound {
  pPtr<pBuffer> data;
  // What an effect of these bytes is, once one was decoded: the clip every
  // player of the name shares, or why there is none (refusal, empty when
  // they are no sound at all).
  bool effect_known = false;
  std::shared_ptr<platform::audio_clip> clip;
  std::string refusal;
  std::string decoded_on;  // the thread the clip was decoded on
  // The stream reader took the bytes as music.
  bool streams = false;
};

class pSoundImp : public pSound, public pTaskEmployer {
 public:
  // name: a virtual path such as "sound:ui/button.mp3". stream: play it as
  // the music stream (decoded as it plays) rather than decoded whole.
  explicit pSoundImp(const char* name, bool stream = false);
  ~pSoundImp() override;

  void play() override;
  void stop() override;
  void setVolume(float volume) override;
  bool isPlaying() override;
  float currentTime() override;
  void setLooping(bool loop) override;
  void taskReady(pTask* task) override;

  bool isLoading() const { return pending_ != nullptr; }
  bool hasPlayer() const { return player_ != nullptr; }
  bool streams() const;
  // The name of the thread the player's sound was decoded, or its stream
  // opened, on ("al-worker-1"), "" before.
  const std::string& madeOn() const { return made_on_; }

 private:
  // Queues the read (when data_ is null) and the making of the player.
  void load(const char* name);
  // Makes the player at once from what the cache holds for the name; false
  // when the cache cannot (the bytes were never prepared this way).
  bool startFromCache(const char* name, cached_sound& entry);

  std::unique_ptr<platform::audio_player> player_;
  pPtr<pBuffer> data_;
  pIOTask* pending_ = nullptr;  // owned by the loader
  bool play_requested_ = false;
  float volume_ = 1.0f;
  bool stream_ = false;
  std::string made_on_;
};

// The manager's state.
extern bool soundFlag;
extern bool musicFlag;
extern float musicVolume;
extern pPtr<pSound> musicSound;
extern std::list<pPtr<pSound>> soundList;
// Loaded sound files by their normalised virtual path. Keyed by the whole
// name, so two names whose 32-bit hashes collide never share bytes.
extern std::unordered_map<std::string, cached_sound> soundDataCache;
// More entries than this empty the cache before the next one is stored.
constexpr size_t sound_cache_limit = 20;

// Script functions of the engine table.
void toggleSound(bool on);
bool getSoundFlag();
void toggleMusic(bool on);
bool getMusicFlag();
// Null (and nothing loaded) for a null or empty name or while effects are off.
pSound* playSound(const char* name, bool loop);
// Null for a null or empty name; otherwise the new music object, kept even
// while music is off.
pSound* playMusic(const char* name, bool loop);
void stopMusic();
void setMusicVolume(float volume);
void clearSoundData();

// Engine side.
void resetSounds();
// frame: the application's frame counter before this step raises it; acts on
// every 30th frame.
void tickSounds(uint32_t frame);
// Background (true) stops the music; foreground (false) plays it again when
// music is switched on.
void setMusicPaused(bool pause);
void releaseSounds();
// Called before the loader stops at the end of the run: sound bytes handed
// back from then on are kept (and cached) but open no audio device, since
// nothing will be heard, and the decodes still running on the workers give
// up (platform::audio_abandon_decodes), so the loader stops without waiting
// for them. resetSounds() lifts both again.
void stopSoundPlayers();

// Hands the application its way to the sound manager (sys::set_sound_hooks)
// and the widgets theirs to their sounds (gui::set_sound_player); the
// composition calls them once at start.
void install_sound_hooks();
void install_widget_sounds();

}  // namespace zelko
ZELKO_SCRIPT_CLASS(zelko::pSound, void)
