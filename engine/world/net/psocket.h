// The framed TCP socket of the game protocols, its address record and the
// network's one event base.
//
// A socket's bytes are cut into frames [uint32 little-endian N][N bytes];
// each frame's payload goes to the protocol handler (handshakes, decoding),
// whose packets go to the content handler. Connection events reach the
// virtual operations and from there the script methods "onAvailable",
// "onError", "onTimeout" and "on_accept".
//
// Ownership: counted (scripts create sockets and hold them; the world holds
// its game socket). A socket holds counted handles of its two handlers and
// one reference to the event base while it lives; the handlers point back
// at it with plain pointers, cleared when they part. A listening socket
// owns the sockets it accepted until it closes, or until the next accept
// after the accepted socket itself was closed; the script's "on_accept"
// shares the accepted socket, so one the script keeps outlives both.
// Threads: main thread only; every callback runs inside poll_events.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/fcounter.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "world/net/tcp_connection.h"

struct bufferevent;
struct event;

namespace zelko {

class net_packet;
class protocol_handler;
class content_handler;

// Largest frame payload either side accepts; a longer announced length is a
// protocol error that closes the connection.
inline constexpr uint32_t max_frame_length = 16u << 20;

struct SocketAddr {
  sockaddr_in ipv4{};
  sockaddr_in6 ipv6{};
  bool is_ipv6 = false;

  SocketAddr();
  // Resolves host; false (logged) when it does not resolve. The first answer
  // is kept in the record (port 0).
  bool getAddrInfo(const char* host);
  // Resolves host and fills the part of its family with the port.
  bool set(const char* host, int port);
  // The address as text (a static buffer, replaced by the next call).
  const char* toString() const;
  int port() const;
  const sockaddr* addr() const;
  socklen_t length() const;
};

struct socket_event {
  enum : uint32_t { ev_accept = 0, ev_connected = 1, ev_packet = 2, ev_error = 3, ev_timeout = 4 };

  socket_event() = default;
  socket_event(const socket_event&) = delete;
  socket_event& operator=(const socket_event&) = delete;
  virtual const char* className() const { return "socket_event"; }
  virtual ~socket_event();

  fcounter_of<socket_event> counter_;
  uint32_t type = 0;
  uint32_t code = 0;
  const char* message = "";
  net_packet* packet = nullptr;  // one count held, released with the event
  sockaddr_in* peer4 = nullptr;  // heap copies, freed with the event
  sockaddr_in6* peer6 = nullptr;
  int32_t fd = -1;
};

class socket : public script::pScriptable {
 public:
  // Error codes of this socket's own reports.
  enum : int {
    err_closed = 5000,         // "server close the connect!"
    err_frame_too_long = 5001, // "frame too long!"
    err_protocol = 5002,       // "protocol error!" (handshake or stream failure)
  };

  socket();
  // An accepted connection on fd, peer given.
  socket(int fd, const sockaddr_in& peer);
  socket(int fd, const sockaddr_in6& peer);
  ~socket() override;
  socket(const socket&) = delete;
  socket& operator=(const socket&) = delete;

  virtual const char* className() { return "socket"; }
  virtual void init();
  virtual void close();
  virtual bool isConnected() { return connected_; }
  virtual bool isConnecting() { return connecting_; }
  virtual bool connect(const char* host, uint16_t port);
  virtual bool send(const void* data, int len);
  virtual bool sendBuffer(pBuffer* buffer, uint32_t n);
  virtual bool listen(const char* host, uint16_t port);
  virtual void onAvailable();
  virtual void onConnected();
  virtual void on_accept(socket* accepted);
  virtual void onError(int code, const char* message);
  virtual void onEvent(socket_event* event);
  virtual void onTimeout(int code, const char* message);

  void enable_sent(bool on) { send_enabled_ = on; }
  bool send_enabled() const { return send_enabled_; }
  const char* get_ip();
  int get_port();
  const char* get_local_ip();
  int get_local_port();
  void setProtocolHandler(protocol_handler* handler);
  protocol_handler* getProtocolHandler();
  void setContentHandler(content_handler* handler);
  content_handler* getContentHandler() { return content_handler_.get(); }
  int fd() const { return conn_.fd(); }
  // The protocol handler counts the bytes it inflates or decodes from a
  // frame against this poll's share, so expanding frames wait their turn.
  void count_decoded(size_t n) { conn_.count_bytes(n); }
  // And each private-key operation it does on a message, so a stream of
  // messages to decrypt is spread over polls.
  void count_key_operation() { conn_.count_key_operation(); }
  bool listening() const { return listening_; }
  // The sockets accepted so far and not closed since (held until close).
  const std::vector<pPtr<socket>>& accepted() const { return accepted_; }

  // The event base: the world's reference (init/free) and its poll.
  static void init_event_base();
  static void free_event_base();
  static void poll_events();
  static bool resolve(const char* host, SocketAddr* out);

  // Read and write idle time before a timeout event (15 s); tests shorten it.
  static inline int timeout_ms = 15000;

 private:
  static void on_read_callback(bufferevent* bev, void* self);
  static void on_write_callback(bufferevent* bev, void* self);
  static void on_event_callback(bufferevent* bev, short what, void* self);
  static void on_listen_callback(int fd, short what, void* self);
  // Accepts one connection on the listening descriptor and hands it to
  // on_accept; false when there was none to take (or accepting fails), so
  // the callback stops. The listener may be gone when it returns true.
  bool accept_one(int fd);

  // Frees the bufferevent, the listen event and the descriptor.
  void release_connection();
  bool check_error();
  // A connection event of no payload, passed to onEvent from the stack.
  void dispatch_simple(uint32_t type, uint32_t code, const char* message);
  void frame_loop(bufferevent* bev);
  void detach_handlers();

  static const net::connection_logs connection_logs_;

  fcounter_of<socket> counter_;
  net::tcp_connection conn_{this, &socket::on_read_callback, &socket::on_write_callback,
                            &socket::on_event_callback, connection_logs_};
  event* listen_event_ = nullptr;
  // Set while accepting fails (no descriptors left): the listen event is
  // off until the next poll, which turns it on again through this.
  std::shared_ptr<std::function<void()>> listen_resume_;
  bool accept_failing_ = false;
  SocketAddr remote_;
  SocketAddr local_;
  bool connected_ = false;
  bool connecting_ = false;
  bool listening_ = false;
  bool send_enabled_ = true;
  pPtr<protocol_handler> protocol_handler_;
  pPtr<content_handler> content_handler_;
  std::vector<pPtr<socket>> accepted_;
  // Cleared by the destructor: a callback that ran script code checks it
  // before touching the socket again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Counts connect and listen calls: an error handler that started a new
  // connection is told apart from one that did not.
  uint64_t attempts_ = 0;
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::socket, void)
