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

ZELKO_REGISTRATION_SLOT("zelko::pClientSocket", bind_pClientSocket)
