// Sound files from outside bytes (a file an update delivered) through the
// players the engine makes for them, on SDL's dummy audio driver: decoded
// whole as an effect, and as music, streamed (its reader run over the whole
// stream at once, as playing it to its end would). The header checks, the
// decoders and the mixer's readers never crash or read outside the bytes,
// and a player is made only for what plays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/log.h"
#include "platform/audio_player.h"

using namespace zelko::platform;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelko::log_set_sink([](const char*, void*) {}, nullptr);  // refusals are expected
  audio_set_headless(true);
  if (!audio_open()) std::abort();
  std::atexit([] { audio_close(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  // An exact-size heap copy, so that a read past its end is caught.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  __builtin_memcpy(bytes.get(), data, size);
  std::string refusal;
  std::unique_ptr<audio_player> p = audio_player_from_bytes(bytes.get(), size, &refusal);
  if (p && !refusal.empty()) std::abort();
  if (p) {
    p->play();
    p->stop();
  }
  refusal.clear();
  std::unique_ptr<audio_player> music = audio_prepare_stream(bytes.get(), size, &refusal);
  if (music && !refusal.empty()) std::abort();
  if (music) {
    music->play();
    music->stop();
    music.reset();
    audio_stream_play_through(bytes.get(), size);
  }
  return 0;
}
