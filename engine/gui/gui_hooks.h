// What the widgets need from above the engine: the sound manager plays
// their click, typing and scratching sounds. The shell registers its player
// when the engine library is loaded; without one the widgets stay silent.
// Ownership: the registered player lives for the whole run; the sounds it
// hands out are counted. Threads: main thread only.
#pragma once

#include "foundation/ref.h"

namespace zelko::gui {

class sound_player {
 public:
  virtual ~sound_player() = default;
  // Plays a sound file once (loop false) or looping; null when nothing
  // plays (effects switched off, no such name).
  virtual pPtr<pRef> play(const char* name, bool loop) = 0;
  virtual bool isPlaying(pRef* sound) = 0;
  // Plays a sound that play handed out again from its start.
  virtual void replay(pRef* sound) = 0;
};

void set_sound_player(sound_player* player);
sound_player* get_sound_player();

// play(name, false) on the registered player; null without one.
pPtr<pRef> play_sound(const char* name);

}  // namespace zelko::gui
