// The encrypted client connection as scripts see it: constructible, the
// script holds it.
#include "foundation/scripting/registration.h"
#include "world/net/transport.h"

namespace {

using zelko::pClientSocket;

void bind_pClientSocket(zelko::script::registrar& r) {
  r.cls<pClientSocket>()
      .creator()
      .member<&pClientSocket::connectTo>("connectTo")
      .member<&pClientSocket::sendBuffer>("sendBuffer")
      .member<&pClientSocket::setupRSAEnv>("setupRSAEnv")
      .member<&pClientSocket::isConnected>("isConnected")
      .member<&pClientSocket::isConnecting>("isConnecting")
      .member<&pClientSocket::close>("close");
}

}  // namespace

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_transport_slots(script::script_api& api) {
  api.fill("zelko::pClientSocket", bind_pClientSocket);
}

}  // namespace zelko
