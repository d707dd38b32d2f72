/*
 * Keeps the process-wide name-to-codec map behind a reader/writer lock, supplies the base codec's
 * default encode and declaredSize, and unpacks DXT blocks to RGBA8 through squish. Registering and
 * removing take the lock exclusively; find and findByContent share it, so lookups from loader
 * threads can run side by side.
 */
#include "foundation/codec/codec.h"

#include <squish.h>

#include <cctype>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace zelko::render {
namespace {

struct registry {
  std::shared_mutex mutex;
  std::map<std::string, codec*> codecs;  // ordered by name
};

// A function-local static, so the registry is built on first use, whichever thread or static
// initialiser calls first.
registry& codecs() {
  static registry r;
  return r;
}

}  // namespace

std::string codecKey(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

pPtr<pBuffer> codec::encode(const image_data&) { return nullptr; }

bool codec::declaredSize(const void*, int, uint64_t*, uint64_t*) { return false; }

void codec::registerCodec(codec* c) {
  if (!c) return;
  registry& r = codecs();
  std::unique_lock lock(r.mutex);
  // The key is c->name as given, while find lower-cases its query, so only a lower-case name can
  // be reached through find; a second codec with the same name replaces the first.
  r.codecs[c->name] = c;
}

void codec::removeCodec(codec* c) {
  if (!c) return;
  registry& r = codecs();
  std::unique_lock lock(r.mutex);
  auto it = r.codecs.find(c->name);
  // Erases only while the entry is still c, so removing a codec that a newer one has since
  // replaced leaves the newer entry in place.
  if (it != r.codecs.end() && it->second == c) r.codecs.erase(it);
}

codec* codec::find(const char* name) {
  registry& r = codecs();
  std::shared_lock lock(r.mutex);
  auto it = r.codecs.find(codecKey(name));
  return it == r.codecs.end() ? nullptr : it->second;
}

codec* codec::findByContent(const void* data, int size) {
  if (!data || size <= 0) return nullptr;
  std::string answer;
  {
    registry& r = codecs();
    std::shared_lock lock(r.mutex);
    for (auto& [name, c] : r.codecs) {
      answer = c->identify(data, size);
      if (answer.empty()) continue;
      if (answer == c->name) return c;
      // The answer names another codec: stop here and look it up only after this shared lock is
      // released, because find takes the same lock again.
      break;
    }
  }
  return answer.empty() ? nullptr : find(answer.c_str());
}

pPtr<pBuffer> decompressDXT(int format, const void* blocks, int width, int height) {
  if (!blocks || width <= 0 || height <= 0) return nullptr;
  // The product is taken in 64 bits so it cannot wrap: 8192 x 8192 x 4 is 268,435,456 bytes.
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (bytes > INT32_MAX - 1) return nullptr;  // a pBuffer holds at most 2 GiB
  pPtr<pBuffer> out(new pBuffer(static_cast<int>(bytes)));
  squish::DecompressImage(reinterpret_cast<squish::u8*>(out->getData()), width, height, blocks,
                          format == pf_dxt1 ? squish::kDxt1 : squish::kDxt5);
  return out;
}

}  // namespace zelko::render
