// The JSON reader on arbitrary text (version files, file lists and game data
// come from the update server): every input parses or reports an error,
// nothing reads outside it, and what parses writes out again and reads back
// to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so a read past the end is caught.
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  if (size) __builtin_memcpy(text.get(), data, size);
  zelko::pValue root;
  zelko::Reader reader;
  if (!reader.parse(text.get(), text.get() + size, root, true)) return 0;
  zelko::FastWriter writer;
  const std::string once = writer.write(root);
  zelko::pValue again;
  zelko::Reader second;
  if (!second.parse(once, again, false)) std::abort();
  if (writer.write(again) != once) std::abort();
  return 0;
}
