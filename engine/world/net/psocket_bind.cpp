// The framed socket as scripts see it: constructible, its connection
// operations bound to the virtual operations, and the handler setters that
// take any handler class.
#include "foundation/scripting/registration.h"
#include "world/net/phandlerimp.h"
#include "world/net/psocket.h"

namespace {

using zelko::socket;

void bind_socket(zelko::script::registrar& r) {
  r.cls<socket>()
      .creator()
      .virtual_member<&socket::connect>("connect")
      .virtual_member<&socket::sendBuffer>("sendBuffer")
      .virtual_member<&socket::close>("close")
      .virtual_member<&socket::init>("init")
      .virtual_member<&socket::listen>("listen")
      .member<&socket::enable_sent>("enable_sent")
      .member<&socket::get_ip>("get_ip")
      .member<&socket::get_port>("get_port")
      .member<&socket::get_local_ip>("get_local_ip")
      .member<&socket::get_local_port>("get_local_port")
      .member<&socket::setProtocolHandler>("setProtocolHandler")
      .member<&socket::getProtocolHandler>("getProtocolHandler")
      .member<&socket::setContentHandler>("setContentHandler")
      .virtual_member<&socket::isConnecting>("isConnecting")
      .virtual_member<&socket::isConnected>("isConnected");
}

}  // namespace

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_psocket_slots(script::script_api& api) {
  api.fill("zelko::socket", bind_socket);
}

}  // namespace zelko
