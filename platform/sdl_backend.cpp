// Loads the SDL2 backend module (platform/sdl/sdl_backend.h) and forwards the
// audio calls to it.
#include "platform/sdl/sdl_backend.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "foundation/log.h"

namespace zelko::platform {

namespace {

// The module sits beside the library this file is part of.
std::string module_path() {
  Dl_info info{};
  std::string dir;
  if (dladdr(reinterpret_cast<void*>(&load_sdl_backend), &info) && info.dli_fname) {
    dir = info.dli_fname;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  }
  return dir + "libzelko_sdl.so";
}

const sdl_backend* open_module() {
  const std::string path = module_path();
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    log_message("platform", "SDL backend %s could not be loaded: %s", path.c_str(), why ? why : "unknown");
    return nullptr;
  }
  auto entry = reinterpret_cast<const sdl_backend* (*)()>(dlsym(lib, "zelko_sdl_backend"));
  if (!entry) {
    log_message("platform", "SDL backend %s has no entry point", path.c_str());
    return nullptr;
  }
  // The module stays loaded for the rest of the process.
  return entry();
}

std::atomic<bool> g_loaded{false};
bool g_headless_audio = false;

// The module when it is loaded already; never loads it.
const sdl_backend* loaded_backend() { return g_loaded.load() ? load_sdl_backend() : nullptr; }

}  // namespace

const sdl_backend* load_sdl_backend() {
  static const sdl_backend* backend = [] {
    const sdl_backend* b = open_module();
    g_loaded.store(true);
    return b;
  }();
  return backend;
}

void audio_set_headless(bool headless) { g_headless_audio = headless; }

bool audio_open() {
  const sdl_backend* b = load_sdl_backend();
  if (!b) return false;
  b->audio_set_headless(g_headless_audio);
  return b->audio_open();
}

// Nothing to close, and nothing to load, while no sound has opened the device.
void audio_close() {
  if (const sdl_backend* b = loaded_backend()) b->audio_close();
}

const char* audio_driver() {
  const sdl_backend* b = loaded_backend();
  return b ? b->audio_driver() : "none";
}

std::unique_ptr<audio_player> audio_player_from_bytes(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  const sdl_backend* b = load_sdl_backend();
  if (!b) return null_audio_player();
  b->audio_set_headless(g_headless_audio);
  return b->audio_player_from_bytes(data, size);
}

}  // namespace zelko::platform
