// The engine context: the one place where the engine's shared services are
// found. Subsystems look a service up here instead of reaching up to the
// application object for it.
//
// Who fills it: the application during init, each service in the order it
// creates it, and empties it in teardown (in reverse); tests and zelko-lua
// fill it with what they make. A slot that is empty answers null (or 0 for
// the frame counter): every caller copes with a missing service.
//
// Ownership: none. The context points at services that their creators own;
// whoever sets a slot clears it before the service goes away.
// Threads: set and cleared on the main thread while no loader work runs;
// read on the main thread (the frame counter also from loader threads, as a
// plain atomic read).
#pragma once

#include <atomic>
#include <cstdint>

namespace zelko {
class pConfig;
class pCache;
}  // namespace zelko
namespace zelko::io {
class pIOServer;
}
namespace zelko::render {
class pRenderServer;
}
namespace zelko::script {
class script_api;
}

namespace zelko {

class pEngineContext {
 public:
  // The I/O server: mounts, files, the path cache.
  io::pIOServer* ioServer() const { return io_server_; }
  void setIOServer(io::pIOServer* server) { io_server_ = server; }

  // The render server (null before the GL context exists and after it goes).
  render::pRenderServer* renderServer() const { return render_server_; }
  void setRenderServer(render::pRenderServer* server) { render_server_ = server; }

  // The configuration read from etc:config.json.
  pConfig* config() const { return config_; }
  void setConfig(pConfig* config) { config_ = config; }

  // The byte-budgeted cache that decoded textures join; a cache that ends
  // while it is here empties the slot itself.
  pCache* textureCache() const { return texture_cache_; }
  void setTextureCache(pCache* cache) { texture_cache_ = cache; }

  // Whether the asynchronous loader (al_init .. al_exit) is running, so
  // that a subsystem can tell a queued load from one that never runs.
  bool loaderRunning() const { return loader_running_; }
  void setLoaderRunning(bool running) { loader_running_ = running; }

  // The frame counter: logic steps since the start, advanced by the
  // application's logic step (tests set it). Unsigned 32-bit arithmetic;
  // wraps.
  uint32_t currentFrame() const { return frame_.load(std::memory_order_relaxed); }
  void setCurrentFrame(uint32_t frame) { frame_.store(frame, std::memory_order_relaxed); }
  uint32_t advanceFrame() { return frame_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // The script API the composition built: the registration functions
  // publish its slots (nothing while it is empty).
  const script::script_api* scriptApi() const { return script_api_; }
  void setScriptApi(const script::script_api* api) { script_api_ = api; }

  // Empties every slot and sets the frame counter to 0.
  void clear();

 private:
  io::pIOServer* io_server_ = nullptr;
  render::pRenderServer* render_server_ = nullptr;
  pConfig* config_ = nullptr;
  pCache* texture_cache_ = nullptr;
  bool loader_running_ = false;
  const script::script_api* script_api_ = nullptr;
  std::atomic<uint32_t> frame_{0};
};

// The process's one context. The clock is not a slot: it is the engine
// clock (get_current_tick in foundation/timer.h), injectable on its own.
pEngineContext& engine_context();

}  // namespace zelko
