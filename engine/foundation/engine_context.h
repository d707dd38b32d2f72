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
// Threads: set and cleared on the main thread; the service slots are atomic
// pointers, so loader threads may read them (the I/O server, the texture-pack
// manager) while the main thread runs; the frame counter is read there too.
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
class pFontMgr;
}
namespace zelko::world {
class pWorld;
class pTexturePackMgr;
}
namespace zelko::armature {
class pArmatureFactory;
}
namespace zelko::script {
class script_api;
}

namespace zelko {

class pEngineContext {
 public:
  // The I/O server: mounts, files, the path cache. The server puts itself
  // here when it is made and takes itself out when it ends (there is one).
  io::pIOServer* ioServer() const { return io_server_.load(std::memory_order_acquire); }
  void setIOServer(io::pIOServer* server) { io_server_.store(server, std::memory_order_release); }

  // The world (scene root, UI root, caches, game socket): set while a world
  // is the global one (pWorld::instance), null before the scripts make one.
  world::pWorld* world() const { return world_.load(std::memory_order_acquire); }
  void setWorld(world::pWorld* world) { world_.store(world, std::memory_order_release); }

  // The font manager the application makes after the render server; it puts
  // itself here and takes itself out when it ends.
  render::pFontMgr* fontMgr() const { return font_mgr_.load(std::memory_order_acquire); }
  void setFontMgr(render::pFontMgr* mgr) { font_mgr_.store(mgr, std::memory_order_release); }

  // The texture-pack manager, made on first use (pTexturePackMgr::instance).
  world::pTexturePackMgr* texturePackMgr() const { return texture_pack_mgr_.load(std::memory_order_acquire); }
  void setTexturePackMgr(world::pTexturePackMgr* mgr) { texture_pack_mgr_.store(mgr, std::memory_order_release); }

  // The armature factory, made on first use (pArmatureFactory::instance).
  armature::pArmatureFactory* armatureFactory() const { return armature_factory_.load(std::memory_order_acquire); }
  void setArmatureFactory(armature::pArmatureFactory* factory) {
    armature_factory_.store(factory, std::memory_order_release);
  }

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
  std::atomic<io::pIOServer*> io_server_{nullptr};
  std::atomic<world::pWorld*> world_{nullptr};
  std::atomic<render::pFontMgr*> font_mgr_{nullptr};
  std::atomic<world::pTexturePackMgr*> texture_pack_mgr_{nullptr};
  std::atomic<armature::pArmatureFactory*> armature_factory_{nullptr};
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
