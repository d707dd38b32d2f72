/*
 * Sets up and tears down the test world for the I/O tests: the constructor points the bundle and
 * Documents paths at the fixture's temporary folders, clears the path cache, then creates the I/O
 * server; the destructor releases the server, clears the cache and resets both paths. Clearing the
 * cache at both ends means no cached path answer leaks between tests. text_of turns a buffer into
 * a string for comparisons.
 */
#include "io_fixture.h"

#include "foundation/buffer.h"
#include "foundation/io/path_cache.h"
#include "platform/paths.h"

namespace zelko::test {

io_world::io_world() {
  // The paths are set before the cache is cleared and the server made, so nothing is resolved
  // against the previous test's folders.
  platform::set_bundle_path(bundle.path());
  platform::set_documents_path(documents.path());
  io::path_cache_clear();
  server_ = new io::pIOServer;
}

io_world::~io_world() {
  // The fixture's pointer to the server is dropped before the cache and the paths are reset.
  server_ = nullptr;
  io::path_cache_clear();
  platform::set_bundle_path("");
  platform::set_documents_path("");
}

std::string text_of(const pBuffer* buffer) {
  // The const is cast away to call size and getData.
  pBuffer* b = const_cast<pBuffer*>(buffer);
  // Null and empty buffers both give "", so a miss and an empty file read the same here.
  if (!b || b->size() <= 0) return "";
  return std::string(static_cast<const char*>(b->getData()), static_cast<size_t>(b->size()));
}

}  // namespace zelko::test
