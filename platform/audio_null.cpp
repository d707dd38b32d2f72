#include "platform/audio_player.h"

#include <atomic>

namespace zelko::platform {

namespace {

// Set on the main thread, read by the loader's workers in their loops.
std::atomic<bool> g_decodes_abandoned{false};

class null_player : public audio_player {
 public:
  void play() override {}
  void stop() override {}
  void set_volume(float) override {}
  void set_loops(int) override {}
  bool is_playing() const override { return false; }
  double current_time() const override { return 0; }
};

}  // namespace

std::unique_ptr<audio_player> null_audio_player() { return std::make_unique<null_player>(); }

void audio_abandon_decodes(bool abandon) { g_decodes_abandoned.store(abandon, std::memory_order_relaxed); }

bool audio_decodes_abandoned() { return g_decodes_abandoned.load(std::memory_order_relaxed); }

}  // namespace zelko::platform
