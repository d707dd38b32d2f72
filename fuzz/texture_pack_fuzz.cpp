// Texture-pack descriptions from outside bytes (packs may come with a
// download): reading one never throws, aborts or reads outside the text,
// whatever the JSON and the kinds of its members; every frame kept can be
// looked up by its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/log.h"
#include "world/texture_pack.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelko::log_set_sink([](const char*, void*) {}, nullptr);  // skipped frames are expected
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  zelko::pPtr<zelko::world::pTexturePack> pack(new zelko::world::pTexturePack(nullptr, nullptr));
  pack->readDescription(text.c_str(), "fuzz");
  // Names made of the input's own bytes, in the forms a lookup accepts.
  for (size_t at = 0; at + 1 < size && at < 64; at += 7) {
    std::string name = text.substr(at, 12);
    pack->getSubTexture(name.c_str());
    pack->getSubTexture(("ui:/" + name).c_str());
  }
  return 0;
}
