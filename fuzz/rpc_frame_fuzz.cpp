// RPC frame payloads from the server with compression on: the flag byte,
// the stated raw size and the zlib stream are all hostile. Each payload is
// taken or dropped; nothing larger than the limit is allocated and nothing
// outside the payload is read. Without a socket the handshake step reports
// and stops.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/net/phandlerimp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zelko::pRpcProtocolHandler* handler = [] {
    auto* h = new zelko::pRpcProtocolHandler();
    h->add_ref();
    h->set_compress(true);
    return h;
  }();
  std::vector<uint8_t> payload(data, data + size);  // exact size: overreads are caught
  handler->on_receive(payload.data(), static_cast<int>(payload.size()));
  const void* frame = nullptr;
  uint32_t frame_len = 0;
  handler->on_send(payload.data(), static_cast<uint32_t>(payload.size()), &frame, &frame_len);
  return 0;
}
