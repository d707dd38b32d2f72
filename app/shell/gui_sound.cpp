// The widgets' way to the sound manager: their click, typing and scratching
// sounds are effects started by playSound.
#include "app/shell/sound.h"
#include "gui/gui_hooks.h"

namespace zelko {
namespace {

class widget_sounds final : public gui::sound_player {
 public:
  pPtr<pRef> play(const char* name, bool loop) override { return pPtr<pRef>(playSound(name, loop)); }
  bool isPlaying(pRef* sound) override { return sound && static_cast<pSound*>(sound)->isPlaying(); }
  void replay(pRef* sound) override {
    if (sound) static_cast<pSound*>(sound)->play();
  }
};

}  // namespace

void install_widget_sounds() {
  static widget_sounds player;
  gui::set_sound_player(&player);
}
}  // namespace zelko
