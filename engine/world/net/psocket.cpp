#include "world/net/psocket.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "world/net/event_base.h"
#include "world/net/phandlerimp.h"

namespace zelko {

// ------------------------------------------------------------------ addresses

SocketAddr::SocketAddr() {
  ipv4.sin_family = AF_INET;
  ipv6.sin6_family = AF_INET6;
}

namespace {

bool first_answer(const char* host, addrinfo** out) {
  addrinfo hints{};
  hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  int rc = getaddrinfo(host ? host : "", nullptr, &hints, out);
  if (rc != 0) {
    *out = nullptr;
    log_message("SocketAddr|getAddrInfo", "fail: %s", gai_strerror(rc));
    return false;
  }
  return true;
}

void fill(SocketAddr* a, const addrinfo* ai, int port) {
  if (ai->ai_family == AF_INET6) {
    std::memcpy(&a->ipv6, ai->ai_addr, sizeof a->ipv6);
    a->ipv6.sin6_family = AF_INET6;
    a->ipv6.sin6_port = htons(static_cast<uint16_t>(port));
    a->is_ipv6 = true;
  } else {
    std::memcpy(&a->ipv4, ai->ai_addr, sizeof a->ipv4);
    a->ipv4.sin_family = AF_INET;
    a->ipv4.sin_port = htons(static_cast<uint16_t>(port));
    a->is_ipv6 = false;
  }
}

}  // namespace

bool SocketAddr::getAddrInfo(const char* host) {
  addrinfo* ai = nullptr;
  if (!first_answer(host, &ai)) return false;
  fill(this, ai, 0);
  freeaddrinfo(ai);
  return true;
}

bool SocketAddr::set(const char* host, int port) {
  addrinfo* ai = nullptr;
  if (!first_answer(host, &ai)) return false;
  fill(this, ai, port);
  freeaddrinfo(ai);
  return true;
}

const char* SocketAddr::toString() const {
  static char text[INET6_ADDRSTRLEN];
  if (is_ipv6) {
    if (!inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text)) text[0] = '\0';
  } else if (!inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text)) {
    text[0] = '\0';
  }
  return text;
}

int SocketAddr::port() const { return ntohs(is_ipv6 ? ipv6.sin6_port : ipv4.sin_port); }

const sockaddr* SocketAddr::addr() const {
  return is_ipv6 ? reinterpret_cast<const sockaddr*>(&ipv6) : reinterpret_cast<const sockaddr*>(&ipv4);
}

socklen_t SocketAddr::length() const { return is_ipv6 ? sizeof ipv6 : sizeof ipv4; }

socket_event::~socket_event() {
  // A script handed the packet may keep it: only the event's count goes.
  if (packet) packet->release_ref();
  delete peer4;
  delete peer6;
}

// ------------------------------------------------------------------ socket

const net::connection_logs socket::connection_logs_ = {
    "socket|init",
    "socket|connect",
    nullptr,
    "================ connect ret: %d================, sockfd: %d\n",
    "pSocket",
    "%s\n",
    "============== connect error: %s[%d] ================\n",
    "socket|setBuffEvTimeout",
    "============== bufferevent done =============== , connecting: %d\n",
};

socket::socket() {
  net::acquire_event_base();
  init();
}

socket::socket(int fd, const sockaddr_in& peer) {
  net::acquire_event_base();
  init();
  conn_.adopt(fd);
  remote_.ipv4 = peer;
  remote_.is_ipv6 = false;
}

socket::socket(int fd, const sockaddr_in6& peer) {
  net::acquire_event_base();
  init();
  conn_.adopt(fd);
  remote_.ipv6 = peer;
  remote_.is_ipv6 = true;
}

socket::~socket() {
  *alive_ = false;
  close();
  net::release_event_base();
}

void socket::init_event_base() { net::acquire_event_base(); }
void socket::free_event_base() { net::release_event_base(); }
void socket::poll_events() { net::poll_event_base(); }

bool socket::resolve(const char* host, SocketAddr* out) {
  addrinfo* ai = nullptr;
  addrinfo hints{};
  hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  int rc = getaddrinfo(host ? host : "", nullptr, &hints, &ai);
  if (rc != 0) {
    log_message("network", "getaddrinfo fail: %s", gai_strerror(rc));
    return false;
  }
  fill(out, ai, 0);
  freeaddrinfo(ai);
  return true;
}

void socket::init() {
  send_enabled_ = true;
  connected_ = false;
  connecting_ = false;
  listening_ = false;
}

void socket::detach_handlers() {
  // The handlers may outlive us (a script holds them): they forget us.
  if (protocol_handler_) protocol_handler_->owner_socket = nullptr;
  if (content_handler_) content_handler_->owner_socket = nullptr;
  protocol_handler_ = nullptr;
  content_handler_ = nullptr;
}

void socket::release_connection() {
  listen_resume_.reset();
  accept_failing_ = false;
  if (listen_event_) {
    event_del(listen_event_);
    event_free(listen_event_);
    listen_event_ = nullptr;
  }
  conn_.release();
}

void socket::close() {
  release_connection();
  connected_ = false;
  connecting_ = false;
  listening_ = false;
  detach_handlers();
  accepted_.clear();
  log_message("socket|close", "socket close done");
}

bool socket::connect(const char* host, uint16_t port) {
  log_message("socket|connect", "connecting: %d , connected: %d\n", connecting_, connected_);
  if (connecting_ || connected_) return false;
  ++attempts_;
  log_message("socket|connect", "connecting to %s:%d\n", host ? host : "", port);
  SocketAddr probe;
  if (!resolve(host, &probe)) {
    conn_.report_connect_failure([this] { onError(EHOSTUNREACH, "host not found"); });
    return false;
  }
  log_message("socket|connect", probe.is_ipv6 ? "connecting to ipv6 address" : "connecting to ipv4 address");
  // A connection left behind goes first; the handlers set for this one stay,
  // and the protocol handler starts over with this connection's handshake
  // (a script may set the handler of an earlier connection again).
  release_connection();
  if (protocol_handler_) protocol_handler_->begin_session();
  remote_ = probe;
  if (remote_.is_ipv6) remote_.ipv6.sin6_port = htons(port);
  else remote_.ipv4.sin_port = htons(port);
  net::tcp_connection::connect_result r = conn_.connect(remote_, timeout_ms);
  if (r.code != 0) {
    conn_.report_connect_failure([this, code = r.code, text = std::string(r.message)] {
      onError(code, text.c_str());
    });
    return false;
  }
  connecting_ = true;
  return true;
}

bool socket::send(const void* data, int len) {
  if (!connected_ || !conn_.bev()) return false;
  if (!send_enabled_) return true;
  if (!protocol_handler_ || len < 0) return false;
  const void* frame = nullptr;
  uint32_t frame_len = 0;
  if (!protocol_handler_->on_send(data, static_cast<uint32_t>(len), &frame, &frame_len)) return false;
  if (!conn_.write(frame, frame_len)) return false;
  log_message("socket|send", "send data done, size: %d", static_cast<int>(frame_len));
  return true;
}

bool socket::sendBuffer(pBuffer* buffer, uint32_t) {
  if (!buffer) return false;
  return send(buffer->getData(), buffer->size());
}

bool socket::listen(const char* host, uint16_t port) {
  ++attempts_;
  SocketAddr probe;
  if (!resolve(host, &probe)) return false;
  release_connection();
  accepted_.clear();
  if (!conn_.open_fd(probe.is_ipv6 ? AF_INET6 : AF_INET)) return false;
  int fd = conn_.fd();
  remote_ = probe;
  if (remote_.is_ipv6) remote_.ipv6.sin6_port = htons(port);
  else remote_.ipv4.sin_port = htons(port);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, remote_.addr(), remote_.length()) != 0 || ::listen(fd, net::poll_accept_share) != 0) {
    conn_.release();
    return false;
  }
  // Port 0 asks for any free one: remember the one given.
  sockaddr_storage ss{};
  socklen_t sl = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &sl) == 0) {
    if (remote_.is_ipv6) std::memcpy(&remote_.ipv6, &ss, sizeof remote_.ipv6);
    else std::memcpy(&remote_.ipv4, &ss, sizeof remote_.ipv4);
  }
  event_base* base = net::current_event_base();
  listen_event_ = base ? event_new(base, fd, EV_READ | EV_PERSIST, &socket::on_listen_callback, this)
                       : nullptr;
  if (!listen_event_ || event_add(listen_event_, nullptr) != 0) {
    close();
    return false;
  }
  listening_ = true;
  return true;
}

const char* socket::get_ip() { return remote_.toString(); }
int socket::get_port() { return remote_.port(); }
const char* socket::get_local_ip() { return local_.toString(); }
int socket::get_local_port() { return local_.port(); }

void socket::setProtocolHandler(protocol_handler* handler) {
  if (protocol_handler_ && protocol_handler_.get() != handler) protocol_handler_->owner_socket = nullptr;
  protocol_handler_ = pPtr<protocol_handler>(handler);
  if (handler) handler->owner_socket = this;
  // A handler given to a socket that is not connected takes the next
  // connection from its first handshake step, also one that served an
  // earlier connection.
  if (handler && !connected_) handler->begin_session();
  log_message("socket|handler", "set protocol handler ok");
}

protocol_handler* socket::getProtocolHandler() { return protocol_handler_.get(); }

void socket::setContentHandler(content_handler* handler) {
  if (content_handler_ && content_handler_.get() != handler) content_handler_->owner_socket = nullptr;
  content_handler_ = pPtr<content_handler>(handler);
  if (handler) handler->owner_socket = this;
  log_message("socket|handler", "set content handler ok");
}

// ------------------------------------------------------------------ events

void socket::onConnected() {
  log_message("socket|onConnected", "socket is connected to remote");
  local_ = SocketAddr();
  local_.is_ipv6 = remote_.is_ipv6;
  socklen_t len = local_.length();
  if (conn_.fd() >= 0) getsockname(conn_.fd(), const_cast<sockaddr*>(local_.addr()), &len);
}

void socket::onAvailable() {
  log_message("socket|onAvailable", "socket is available for traffic");
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("socket", "onAvailable", &socket::onAvailable);
  invoke_script(pi, nullptr);
}

void socket::onError(int code, const char* message) {
  log_message("socket|onError", "socket error %d %s", code, message ? message : "");
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("socket", "onError", &socket::onError);
  // The failed connection is closed after the handler (a protocol failure
  // gets here without an error event): the script already sees it gone and
  // may connect again.
  connected_ = false;
  connecting_ = false;
  auto alive = alive_;
  const uint64_t attempt = attempts_;
  invoke_script(pi, nullptr, code, message);
  // A script that reconnects (or listens) from its handler keeps that new
  // connection: only the failed one is closed.
  if (!*alive || attempts_ != attempt) return;
  close();
  init();
}

void socket::onTimeout(int code, const char* message) {
  log_message("socket|onTimeout", "socket timeout %d %s", code, message ? message : "");
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("socket", "onTimeout", &socket::onTimeout);
  invoke_script(pi, nullptr, code, message);
}

void socket::on_accept(socket* accepted) {
  // The script shares the accepted socket: one it keeps lives as long as it
  // holds it, whatever becomes of the listener.
  static script::proc_info* pi = script::detail::t_proc_info_impl(
      "socket", "on_accept", static_cast<void (*)(pPtr<socket>)>(nullptr));
  invoke_script(pi, nullptr, accepted);
}

void socket::onEvent(socket_event* ev) {
  switch (ev->type) {
    case socket_event::ev_accept: {
      socket* s = nullptr;
      if (ev->peer6) s = new socket(ev->fd, *ev->peer6);
      else if (ev->peer4) s = new socket(ev->fd, *ev->peer4);
      else {
        ::close(ev->fd);
        break;
      }
      ev->fd = -1;
      // Accepted sockets the script has closed serve nothing: the listener
      // lets go of them (a script that still holds one keeps it), so a
      // listener that takes connections for a whole session stays flat.
      std::erase_if(accepted_, [](const pPtr<socket>& a) { return a->fd() < 0; });
      accepted_.emplace_back(s);
      // The script may close or drop the listener inside (which lets go of
      // what it accepted).
      pPtr<socket> keep(s);
      on_accept(s);
      break;
    }
    case socket_event::ev_connected:
      connected_ = true;
      conn_.set_connected();
      onConnected();
      break;
    case socket_event::ev_packet:
      if (content_handler_ && ev->packet) {
        pPtr<content_handler> h = content_handler_;
        h->on_packet(ev->packet);
      }
      break;
    case socket_event::ev_error:
      connected_ = false;
      onError(static_cast<int>(ev->code), ev->message);
      break;
    case socket_event::ev_timeout:
      onTimeout(static_cast<int>(ev->code), ev->message);
      break;
  }
}

void socket::dispatch_simple(uint32_t type, uint32_t code, const char* message) {
  socket_event ev;
  ev.type = type;
  ev.code = code;
  ev.message = message;
  onEvent(&ev);
}

bool socket::check_error() {
  if (conn_.fd() < 0) return true;
  int err = conn_.pending_error();
  if (err == 0) return false;
  connecting_ = false;
  log_message("socket|check_error", "error, code=%d", err);
  dispatch_simple(socket_event::ev_error, static_cast<uint32_t>(err), "network error!");
  return true;
}

void socket::on_write_callback(bufferevent*, void* arg) {
  auto* self = static_cast<socket*>(arg);
  auto alive = self->alive_;
  if (self->check_error() || !*alive) return;
  if (!self->connected_ && self->connecting_) {
    self->connected_ = true;
    self->connecting_ = false;
    self->dispatch_simple(socket_event::ev_connected, 0, "");
  }
}

void socket::on_read_callback(bufferevent* bev, void* arg) {
  auto* self = static_cast<socket*>(arg);
  auto alive = self->alive_;
  if (self->check_error() || !*alive || self->conn_.bev() != bev) return;
  if (!self->connected_) {
    self->connected_ = true;
    self->connecting_ = false;
    self->dispatch_simple(socket_event::ev_connected, 0, "");
    log_message("on_read_callback", "connected!!!!!!!!");
    if (!*alive || self->conn_.bev() != bev) return;
  }
  self->frame_loop(bev);
}

void socket::frame_loop(bufferevent* bev) {
  auto alive = alive_;
  evbuffer* in = bufferevent_get_input(bev);
  std::vector<uint8_t> payload;
  while (evbuffer_get_length(in) >= 4) {
    // The rest waits for the next poll once this one's share is used.
    if (conn_.share_spent()) return;
    uint8_t head[4];
    evbuffer_copyout(in, head, 4);
    uint32_t n = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                 static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
    if (n > max_frame_length) {
      log_message("socket|read", "frame of %u bytes refused (limit %u)", n, max_frame_length);
      dispatch_simple(socket_event::ev_error, err_frame_too_long, "frame too long!");
      return;
    }
    if (evbuffer_get_length(in) < static_cast<size_t>(n) + 4) return;
    payload.resize(n);
    evbuffer_drain(in, 4);
    if (n > 0) evbuffer_remove(in, payload.data(), n);
    conn_.count_frame(static_cast<size_t>(n) + 4);
    if (!protocol_handler_) {
      log_message("socket|read", "frame of %u bytes dropped: no protocol handler", n);
      continue;
    }
    // The script may close or drop the socket or the handler from inside.
    pPtr<protocol_handler> handler = protocol_handler_;
    handler->on_receive(payload.data(), static_cast<int>(n));
    if (!*alive || conn_.bev() != bev) return;
  }
}

void socket::on_event_callback(bufferevent* bev, short what, void* arg) {
  auto* self = static_cast<socket*>(arg);
  if (self->conn_.bev() != bev) return;
  if (what & BEV_EVENT_TIMEOUT) {
    std::printf("network timeout\n");
    auto alive = self->alive_;
    self->dispatch_simple(socket_event::ev_timeout, 1, "network timeout!");
    if (*alive && self->conn_.bev() == bev) bufferevent_enable(bev, EV_READ | EV_WRITE);
    return;
  }
  if (what & BEV_EVENT_EOF) {
    self->dispatch_simple(socket_event::ev_error, err_closed, "server close the connect!");
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "error ocurrence: %d", 1);
  log_message("NET", "netowrk error :%d,%s, buffevent: %d", 1, text, what);
  self->dispatch_simple(socket_event::ev_error, 1, "network error!");
}

namespace {

// The connections waiting in a listening socket's accept queue, as the
// system counts them, within 1 and the most a poll accepts; that most when
// the system does not say.
int accepts_waiting(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_unacked) + sizeof info.tcpi_unacked)
    return net::poll_accept_share;
  // For a listening socket the system gives the length of its accept queue
  // in the field that counts unacknowledged segments on a connection.
  return std::clamp(static_cast<int>(info.tcpi_unacked), 1, net::poll_accept_share);
}

}  // namespace

void socket::on_listen_callback(int fd, short, void* arg) {
  auto* self = static_cast<socket*>(arg);
  auto alive = self->alive_;
  const uint64_t attempt = self->attempts_;
  // The connections waiting now are taken in this poll, up to the bound. A
  // connection that a script starts towards this listener from on_accept
  // (an accepted socket connected back to it) joins the queue meanwhile: it
  // waits for the next poll.
  const int waiting = accepts_waiting(fd);
  for (int i = 0; i < waiting; ++i) {
    if (!self->accept_one(fd)) return;
    // on_accept may have closed or dropped the listener, or listened anew.
    if (!*alive || self->attempts_ != attempt || !self->listen_event_) return;
  }
}

bool socket::accept_one(int fd) {
  sockaddr_storage ss{};
  socklen_t len = remote_.is_ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  int nfd = ::accept4(fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
  if (nfd < 0) {
    int e = errno;
    // Nothing more to take.
    if (e == EAGAIN || e == EWOULDBLOCK) return false;
    // A peer that gave up meanwhile, or a signal: the next may be there.
    if (e == ECONNABORTED || e == EINTR) return true;
    // The waiting connection stays waiting (the process is out of file
    // descriptors, say), so the listen event would fire again at once and
    // the poll would never end: it rests until the next poll, which tries
    // once more. One line for a run of failures.
    if (!accept_failing_) {
      log_message("on_listen_callback", "new fd fail! %s; trying again at each network poll", std::strerror(e));
      accept_failing_ = true;
    }
    if (listen_event_ && !listen_resume_) {
      event_del(listen_event_);
      listen_resume_ = std::make_shared<std::function<void()>>([this] {
        listen_resume_.reset();
        if (listen_event_) event_add(listen_event_, nullptr);
      });
      net::at_next_poll(listen_resume_);
    }
    return false;
  }
  if (accept_failing_) {
    log_message("on_listen_callback", "accepting again");
    accept_failing_ = false;
  }
  auto* ev = new socket_event();
  ev->type = socket_event::ev_accept;
  ev->fd = nfd;
  if (remote_.is_ipv6) {
    ev->peer6 = new sockaddr_in6();
    std::memcpy(ev->peer6, &ss, sizeof *ev->peer6);
  } else {
    ev->peer4 = new sockaddr_in();
    std::memcpy(ev->peer4, &ss, sizeof *ev->peer4);
  }
  // The script may close or drop this listener inside: nothing of it is
  // touched afterwards.
  onEvent(ev);
  delete ev;
  return true;
}

}  // namespace zelko
