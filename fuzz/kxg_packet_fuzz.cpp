// A received kxg packet read by a script in any order: the first byte picks
// the reads (int32, string, id), the rest is the packet body. Reads past the
// end answer 0 or "", never touch memory outside the body, and the cursor
// never passes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "world/net/phandlerimp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t plan = data[0];
  zelko::pPtr<zelko::kxg_packet> p(new zelko::kxg_packet());
  p->init_from_buffer(size > 1 ? data + 1 : nullptr, static_cast<uint32_t>(size - 1), false);
  p->get_pid();
  for (int i = 0; i < 16; ++i) {
    switch ((plan >> (i % 4) * 2) & 3) {
      case 0: p->read_int32(); break;
      case 1: {
        const char* s = p->read_string();
        if (!s || std::strlen(s) > size) std::abort();
        break;
      }
      case 2: p->get_pid(); break;
      case 3:
        if (i == 7) p->write_int32(i);  // a write between reads
        break;
    }
    if (p->cursor() < 0 || static_cast<size_t>(p->cursor()) + 4 > p->body().size() + 4) std::abort();
  }
  zelko::pPtr<zelko::net_packet> copy(p->clone());
  copy->read_string();
  return 0;
}
