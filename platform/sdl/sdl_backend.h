// The SDL2 backend (window, GL ES 2 context, events, audio) is a module of
// its own, libzelko_sdl, loaded when it is first needed instead of with the
// engine: loading SDL2 and SDL2_mixer with their dependencies (X11, Wayland,
// PulseAudio, JACK, FluidSynth, GLib, ...) before main was the largest share
// of a headless run's time to its first frame. The module hands the engine
// this table of its entry points.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/audio_player.h"
#include "platform/gl_context.h"
#include "platform/host.h"

namespace zelko::platform {

struct sdl_backend {
  std::unique_ptr<host> (*create_host)();
  std::unique_ptr<gl_context> (*create_context)();
  std::unique_ptr<native_window> (*create_window)(const char* title, int width, int height);
  void (*audio_set_headless)(bool headless);
  bool (*audio_open)();
  void (*audio_close)();
  const char* (*audio_driver)();
  std::unique_ptr<audio_player> (*audio_player_from_bytes)(const void* data, size_t size);
};

// The module's entry points; loads it on the first call. Null, logged once,
// when it cannot be loaded. Any thread.
const sdl_backend* load_sdl_backend();

}  // namespace zelko::platform

// The module's entry point, which the engine looks up by name.
extern "C" const zelko::platform::sdl_backend* zelko_sdl_backend();
