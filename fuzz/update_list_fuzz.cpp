// The compressed file list from the update server: any bytes either inflate
// or raise std::runtime_error, within the size limit, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "foundation/io/update_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    std::string out = zelko::inflate_string(std::string(reinterpret_cast<const char*>(data), size));
    if (out.size() > zelko::update::max_inflated_size) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
