// Packets, content handlers and the protocol handlers as scripts see them. No handler class has a script base; each
// converts to its engine base where the socket's setters take one, and a
// handler returned as its base reaches the script under its own class.
#include "foundation/scripting/registration.h"
#include "world/context.h"
#include "world/net/phandlerimp.h"

namespace {

using namespace zelko;

void* protocol_handler_as_own(void* addr, const char** name) {
  auto* h = static_cast<protocol_handler*>(addr);
  if (auto* k = dynamic_cast<kxg_protocol_handler*>(h)) {
    *name = script::script_type<kxg_protocol_handler>::name;
    return k;
  }
  if (auto* p = dynamic_cast<pRpcProtocolHandler*>(h)) {
    *name = script::script_type<pRpcProtocolHandler>::name;
    return p;
  }
  *name = nullptr;
  return nullptr;
}

void bind_net_packet(script::registrar& r) {
  r.cls<net_packet>()
      .virtual_member<&net_packet::get_pid>("get_pid")
      .virtual_member<&net_packet::read_int32>("read_int32")
      .virtual_member<&net_packet::read_string>("read_string")
      .virtual_member<&net_packet::set_pid>("set_pid")
      .virtual_member<&net_packet::write_int32>("write_int32")
      .virtual_member<&net_packet::write_string>("write_string")
      .virtual_member<&net_packet::write_buffer>("write_buffer")
      .virtual_member<&net_packet::init_from_buffer>("init_from_buffer");
}

void bind_kxg_content_handler(script::registrar& r) {
  r.cls<kxg_content_handler>()
      .creator()
      .member<&kxg_content_handler::set_context>("set_context")
      .casts_to<content_handler>();
}

void bind_pRpcContentHandler(script::registrar& r) {
  r.cls<pRpcContentHandler>().creator().casts_to<content_handler>();
}

void bind_kxg_protocol_handler(script::registrar& r) {
  script::set_dynamic_class(script::script_type<protocol_handler>::name, &protocol_handler_as_own);
  r.cls<kxg_protocol_handler>()
      .creator()
      .member<&kxg_protocol_handler::set_client_prikey>("set_client_prikey")
      .member<&kxg_protocol_handler::set_server_pubkey>("set_server_pubkey")
      .virtual_member<&kxg_protocol_handler::create_packet>("create_packet")
      .virtual_member<&kxg_protocol_handler::send_packet>("send_packet")
      .member<&protocol_handler::set_codepage>("set_codepage")
      .member<&protocol_handler::get_codepage>("get_codepage")
      .casts_to<protocol_handler>();
}

void bind_pRpcProtocolHandler(script::registrar& r) {
  r.cls<pRpcProtocolHandler>()
      .creator()
      .member<&pRpcProtocolHandler::setClientPriKey>("setClientPriKey")
      .member<&pRpcProtocolHandler::setServerPubKey>("setServerPubKey")
      .casts_to<protocol_handler>();
}

}  // namespace

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_phandlerimp_slots(script::script_api& api) {
  api.fill("zelko::net_packet", bind_net_packet);
  api.fill("zelko::kxg_content_handler", bind_kxg_content_handler);
  api.fill("zelko::pRpcContentHandler", bind_pRpcContentHandler);
  api.fill("zelko::kxg_protocol_handler", bind_kxg_protocol_handler);
  api.fill("zelko::pRpcProtocolHandler", bind_pRpcProtocolHandler);
}

}  // namespace zelko
