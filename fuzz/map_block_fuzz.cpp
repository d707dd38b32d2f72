// Map block files from outside bytes: the chunk parser never reads past
// the file, and writes only the 262,144-byte pixel block it is given
// (guarded here by a canary on each side).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/codec/codec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/log.h"
#include "world/map/map_block.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelko::log_set_sink([](const char*, void*) {}, nullptr);
  zelko::render::freeimage_codec::registerCodecs();
  std::atexit([] { zelko::render::freeimage_codec::unregisterCodecs(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20)) return 0;
  constexpr size_t guard = 64;
  std::vector<uint8_t> out(zelko::world::block_bytes + 2 * guard, 0x5A);
  zelko::world::parse_map_block(data, size, zelko::render::codec::find("jpg"), out.data() + guard);
  for (size_t i = 0; i < guard; ++i) {
    if (out[i] != 0x5A || out[out.size() - 1 - i] != 0x5A) std::abort();
  }
  return 0;
}
