// Script class zelko.pSound and the sound functions of the engine table.
#include "app/shell/sound.h"
#include "foundation/scripting/registration.h"

namespace zelko {
namespace {

void bind_pSound(script::registrar& r) {
  r.cls<pSound>()
      .virtual_member<&pSound::play>("play")
      .virtual_member<&pSound::stop>("stop")
      .virtual_member<&pSound::setVolume>("setVolume")
      .virtual_member<&pSound::isPlaying>("isPlaying")
      .virtual_member<&pSound::setLooping>("setLooping");
}

void bind_sound_functions(script::registrar& r) {
  r.static_fn<&toggleMusic>("zelko", "toggleMusic")
      .static_fn<&toggleSound>("zelko", "toggleSound")
      .static_fn<&getSoundFlag>("zelko", "getSoundFlag")
      .static_fn<&getMusicFlag>("zelko", "getMusicFlag")
      .static_fn<&playSound>("zelko", "playSound")
      .static_fn<&playMusic>("zelko", "playMusic")
      .static_fn<&stopMusic>("zelko", "stopMusic")
      .static_fn<&setMusicVolume>("zelko", "setMusicVolume")
      .static_fn<&clearSoundData>("zelko", "clearSoundData");
}

}  // namespace
}  // namespace zelko

namespace zelko::shell {

// This file's registration slots; the subsystem's install function calls it.
void fill_sound_slots(script::script_api& api) {
  api.fill("zelko::pSound", zelko::bind_pSound);
  api.fill("zelko.sound", zelko::bind_sound_functions);
}

}  // namespace zelko::shell
