// The module's entry: the table the engine loads it for.
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_context.h"
#include "platform/sdl/sdl_host.h"

// Exported with C linkage and default visibility so the loader can find it by this plain name;
// every call returns the address of the same table.
extern "C" __attribute__((visibility("default"))) const zelko::platform::sdl_backend* zelko_sdl_backend() {
  using namespace zelko::platform;
  // Built on first call; aggregate initialisation is positional, so this order must match the
  // field order of sdl_backend.
  static const sdl_backend table = {
      create_sdl_host,       create_sdl_context, create_sdl_window,         sdl_audio_set_headless,
      sdl_audio_open,        sdl_audio_close,    sdl_audio_driver,          sdl_audio_player_from_bytes,
  };
  return &table;
}
