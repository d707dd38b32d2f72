// Images from outside bytes (downloaded textures, encoded pack frames)
// through the FreeImage codec the engine registers: decoding never crashes or
// reads outside the bytes, never builds an image over the pixel limit, and a
// decoded image holds exactly its rows. Only FreeImage's codecs are
// registered, so every format it reads is reached through the engine's code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/log.h"
#include "foundation/codec/codec.h"
#include "foundation/codec/freeimage_codec.h"

using namespace zelko::render;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelko::log_set_sink([](const char*, void*) {}, nullptr);  // refusals are expected
  freeimage_codec::registerCodecs();
  std::atexit([] { freeimage_codec::unregisterCodecs(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (4u << 20)) return 0;
  // The last byte picks RGBA8 or RGBA4444; the rest is the file, in an
  // exact-size heap copy so that a read past its end is caught.
  const bool to4444 = data[size - 1] & 1;
  const size_t n = size - 1;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[n]);
  __builtin_memcpy(bytes.get(), data, n);
  // Every FreeImage codec names the format the same way: ask one, as
  // findByContent would ask each in turn.
  static codec* namer = codec::find("png");
  codec* c = codec::find(namer->identify(bytes.get(), static_cast<int>(n)).c_str());
  if (!c) return 0;
  const image_data img = c->decode(bytes.get(), static_cast<int>(n), to4444);
  if (img.width == 0) return 0;
  if (!img.data || img.height == 0 || uint64_t{img.width} * img.height > max_image_pixels)
    std::abort();
  const uint64_t row = uint64_t{img.width} * (to4444 ? 2 : 4);
  if (img.pitch < row || uint64_t{img.pitch} * img.height != static_cast<uint64_t>(img.data->size()))
    std::abort();
  if (img.format != (to4444 ? pf_rgba4444 : pf_rgba8)) std::abort();
  // Touch every byte of the last row.
  const auto* last = reinterpret_cast<const uint8_t*>(img.data->getData()) +
                     uint64_t{img.pitch} * (img.height - 1);
  unsigned sum = 0;
  for (uint64_t i = 0; i < row; ++i) sum += last[i];
  return static_cast<int>(sum & 0);
}
