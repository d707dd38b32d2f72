// Audio through SDL2_mixer: the module's implementation of the audio calls of
// platform/audio_player.h, which the engine reaches through the module's
// table (platform/sdl/sdl_backend.h).
#pragma once

#include <cstddef>
#include <memory>

#include "platform/audio_player.h"

namespace zelko::platform {

void sdl_audio_set_headless(bool headless);
bool sdl_audio_open();
void sdl_audio_close();
const char* sdl_audio_driver();
std::unique_ptr<audio_player> sdl_audio_player_from_bytes(const void* data, size_t size);

}  // namespace zelko::platform
