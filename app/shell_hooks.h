// What the application needs of the shell around it, reached through small
// interfaces the shell registers, so that the application never includes the
// shell's headers: the sound manager's lifecycle, the SDK bridge's
// channel and the keyboard.
//
// The shell registers its implementations when the engine library is
// loaded. With none registered the sound calls do nothing and the channel is
// the one the caller gave.
// Ownership: none; a registered object lives for the whole run.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace zelko::sys {

class pSoundHooks {
 public:
  virtual ~pSoundHooks() = default;
  // Drops the effects and cached sound files, stops the music (app init).
  virtual void reset() = 0;
  // Drops everything the sound manager holds (app teardown).
  virtual void release() = 0;
  // Once per logic step with the frame counter.
  virtual void tick(uint32_t frame) = 0;
  // Pauses or resumes the music (background, foreground, exit).
  virtual void setMusicPaused(bool paused) = 0;
  // Before the loader stops at the end of the run: sound bytes handed back
  // from then on open no audio device.
  virtual void stopPlayers() = 0;
};

class pSdkHooks {
 public:
  virtual ~pSdkHooks() = default;
  // The channel the SDK bridge reports for this build.
  virtual std::string channelId() = 0;
  // Starts the channel SDK (the main window's create).
  virtual void initSDK() = 0;
};

class pKeyboardHooks {
 public:
  virtual ~pKeyboardHooks() = default;
  // Shows the keyboard with a password flag and a starting text (null:
  // empty), or hides it.
  virtual void showKeyboard(bool show, bool password, const char* content) = 0;
};

void set_sound_hooks(pSoundHooks* hooks);
pSoundHooks* sound_hooks();
void set_sdk_hooks(pSdkHooks* hooks);
pSdkHooks* sdk_hooks();
// Registered by the shell while it runs (null: the keyboard requests are
// only logged).
void set_keyboard_hooks(pKeyboardHooks* hooks);
pKeyboardHooks* keyboard_hooks();

}  // namespace zelko::sys
