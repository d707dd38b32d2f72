/*
 * Provides the process-wide pEngineContext, created on first use, and clear, which drops every
 * handle it holds and resets the loader flag and frame counter.
 */
#include "foundation/engine_context.h"

namespace zelko {

void pEngineContext::clear() {
  io_server_ = nullptr;
  world_ = nullptr;
  font_mgr_ = nullptr;
  texture_pack_mgr_ = nullptr;
  armature_factory_ = nullptr;
  render_server_ = nullptr;
  config_ = nullptr;
  texture_cache_ = nullptr;
  loader_running_ = false;
  script_api_ = nullptr;
  frame_.store(0, std::memory_order_relaxed);
}

pEngineContext& engine_context() {
  static pEngineContext context;
  return context;
}

}  // namespace zelko
