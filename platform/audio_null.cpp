#include "platform/audio_player.h"

namespace zelko::platform {

namespace {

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

}  // namespace zelko::platform
