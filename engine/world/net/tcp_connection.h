// The TCP connection core that both game-server connection classes stand
// on: the descriptor, its libevent bufferevent on the network's event base,
// the non-blocking connect with its read and write timeouts, the pending
// socket error, and the release of all of it.
//
// The owner keeps its own flags, handshake and framing; the core calls the
// owner's read, write and event functions with the owner pointer, exactly
// as libevent calls them. Each owner logs its connects in its own words, so
// the texts come in a connection_logs record.
// A connection does a bounded share of work in one poll of the event base,
// whatever the peer sends, and within that share it takes what its socket
// holds: after the owner's read function has handled what is buffered, the
// core reads more from the descriptor itself (until the socket would block,
// the poll's share of reading is spent or the input is full) and calls the
// owner's read function again. Once the owner has handled poll_frame_share
// frames or poll_byte_share bytes, reading pauses and the owner's read
// function runs again at the start of the next poll on what stayed
// buffered, in order, before anything newer is read.
// What the owner writes goes to the socket at once, as far as the socket
// takes it; the rest is written by libevent when the socket can take more.
// Ownership: the core owns the descriptor and the bufferevent (which closes
// the descriptor when freed); it is a plain member of its owner.
// Threads: main thread only; callbacks run inside the event-base poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct bufferevent;
struct evbuffer;

namespace zelko {

struct SocketAddr;

namespace net {

// One connection's share of one poll: frames (or handshake blocks) and
// bytes handled before the rest waits for the next poll.
inline constexpr size_t poll_frame_share = 1024;
inline constexpr size_t poll_byte_share = size_t{1} << 20;
// Private-key operations (each some 0.1 ms) of one connection in one poll: a
// handshake needs two, and a peer that keeps sending wrong answers to be
// decrypted gets a few looked at per poll instead of a thousand.
inline constexpr size_t poll_key_share = 4;
// The most one connection reads from its socket itself in one poll (what
// libevent reads for its read event comes on top: a few KiB).
inline constexpr size_t poll_read_share = poll_byte_share;
// The most a listening socket accepts in one poll; also its backlog, the
// most connections that can wait for it.
inline constexpr int poll_accept_share = 100;

// The log lines of one connection class's connect (tag first, then the
// format; a null format writes no line).
struct connection_logs {
  const char* init_tag;      // "socket init done, keepalive=%d"
  const char* connect_tag;   // the tag of the lines below
  const char* before_format; // (errno) before connect()
  const char* ret_format;    // (ret, fd) after connect()
  const char* strerror_tag;  // the strerror text of a connect() that did not finish
  const char* strerror_format;
  const char* error_format;  // (text, errno) of a connect that failed at once
  const char* timeout_tag;   // "set socket timeout %d sec"
  const char* done_format;   // (1) once the bufferevent waits for the connection
};

class tcp_connection {
 public:
  using read_fn = void (*)(bufferevent* bev, void* owner);
  using event_fn = void (*)(bufferevent* bev, short what, void* owner);

  // What connect() reports: code 0 when the connection is under way; else
  // the error for the owner's onError, with everything released.
  struct connect_result {
    int code = 0;
    const char* message = "";
  };

  tcp_connection(void* owner, read_fn on_read, read_fn on_write, event_fn on_event,
                 const connection_logs& logs);
  ~tcp_connection() {
    *alive_ = false;
    release();
  }
  tcp_connection(const tcp_connection&) = delete;
  tcp_connection& operator=(const tcp_connection&) = delete;

  // A fresh descriptor of the family (any earlier one closed first):
  // non-blocking, keepalive on, no delay for small messages. False (errno
  // set) when the system gives none.
  bool open_fd(int family);
  // Takes over an accepted descriptor and sets it up as open_fd() does.
  void adopt(int fd);
  // Opens a descriptor for addr, starts connect() and puts a bufferevent
  // with the owner's callbacks and timeout_ms read and write timeouts on it,
  // reading and writing enabled.
  connect_result connect(const SocketAddr& addr, int timeout_ms);
  // Frees the bufferevent and closes the descriptor; a failure report still
  // waiting for the next poll is dropped with it.
  void release();
  // Reports a connect that failed at once (report calls the owner's error
  // callback, whose script may connect again and fail at once again). Run
  // straight away when called from outside the network's callbacks and
  // outside another such report of this connection; otherwise at the start
  // of the next poll, so a script that reconnects from its error callback
  // gets one answer a poll instead of recursing without end. report may
  // end the owner.
  void report_connect_failure(std::function<void()> report);

  // The error waiting on the descriptor (SO_ERROR, which reading clears), or
  // 0.
  int pending_error() const;
  // Appends to the output and, once the owner has said the connection is
  // up, writes the output to the socket at once until it is empty or the
  // socket would block; what is left (and any error) libevent takes up
  // when the socket is writable.
  bool write(const void* data, size_t len);
  // The owner has seen the connection come up: writes go out at once.
  void set_connected();
  evbuffer* input() const;

  // Counts one frame of n bytes that the owner handled in this poll.
  void count_frame(size_t n);
  // Counts n bytes the owner made from what it read (inflated or decoded)
  // against this poll's byte share: a small frame that expands costs as
  // much as the bytes it gives.
  void count_bytes(size_t n);
  // Counts one private-key operation the owner did on what it read.
  void count_key_operation();
  // Whether this poll's share is used up. Then reading pauses, and the
  // owner's read function is called at the start of the next poll (with
  // reading on again) to go on with what is buffered.
  bool share_spent();

  int fd() const { return fd_; }
  bufferevent* bev() const { return bev_; }

 private:
  void* owner_;
  read_fn on_read_;
  read_fn on_write_;
  event_fn on_event_;
  const connection_logs& logs_;
  // Brings the counts to the poll under way.
  void new_poll();
  void resume();
  // The callbacks libevent calls (with this core); they pass the event on
  // to the owner's functions.
  static void read_callback(bufferevent* bev, void* self);
  static void write_callback(bufferevent* bev, void* self);
  static void event_callback(bufferevent* bev, short what, void* self);
  // Calls the owner's read function, then reads more and calls it again
  // while the socket has bytes and the owner goes on taking them.
  void read_loop(bufferevent* bev);
  // Reads from the descriptor into the input until the socket would block,
  // this poll's share of reading is spent or the input is full; the bytes
  // read. The end of the stream or an error is kept in end_.
  size_t read_more(bufferevent* bev);
  void flush();

  bufferevent* bev_ = nullptr;
  int fd_ = -1;
  uint64_t poll_ = 0;      // the poll the counts belong to
  size_t frames_ = 0;
  size_t bytes_ = 0;
  size_t key_operations_ = 0;
  size_t read_bytes_ = 0;  // read by read_more in this poll
  // What read_more found after the bytes it read: the end of the stream
  // (BEV_EVENT_EOF) or a read error (BEV_EVENT_ERROR, errno in end_errno_),
  // reported to the owner once it has handled those bytes.
  short end_ = 0;
  int end_errno_ = 0;
  bool connected_ = false;
  // Counts releases: a connection made anew inside a callback (perhaps with
  // its bufferevent where the old one was) is told apart from the old one.
  uint64_t serial_ = 0;
  // Set while reading pauses until the next poll; the event base holds it
  // weakly, so releasing the connection cancels the call.
  std::shared_ptr<std::function<void()>> resume_;
  // A failure report waiting for the next poll (held weakly there too).
  std::shared_ptr<std::function<void()>> failure_report_;
  // Set while a failure report runs straight away; shared, since the report
  // may end the owner and this connection with it.
  std::shared_ptr<bool> reporting_ = std::make_shared<bool>(false);
  // Cleared by the destructor: the owner may end (and this core with it)
  // inside any of its callbacks.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace net
}  // namespace zelko
