#include "world/net/tcp_connection.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/log.h"
#include "world/net/event_base.h"
#include "world/net/psocket.h"

namespace zelko::net {

namespace {

// Non-blocking, keepalive on; the answer is the keepalive value set.
int set_up(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // Messages are small and answered at once: never hold one back waiting
  // for the peer's delayed acknowledgement.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return on;
}

// Input waiting to be handled never grows past the largest frame: beyond it
// reading stops until the owner has taken some.
constexpr size_t input_limit = max_frame_length + 65536;
// The most one read from the descriptor asks for.
constexpr size_t read_chunk = 64 * 1024;

}  // namespace

tcp_connection::tcp_connection(void* owner, read_fn on_read, read_fn on_write, event_fn on_event,
                               const connection_logs& logs)
    : owner_(owner), on_read_(on_read), on_write_(on_write), on_event_(on_event), logs_(logs) {}

bool tcp_connection::open_fd(int family) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) return false;
  int keepalive = set_up(fd_);
  log_message(logs_.init_tag, "socket init done, keepalive=%d", keepalive);
  return true;
}

void tcp_connection::adopt(int fd) {
  release();
  fd_ = fd;
  set_up(fd_);
}

tcp_connection::connect_result tcp_connection::connect(const SocketAddr& addr, int timeout_ms) {
  release();
  if (!open_fd(addr.is_ipv6 ? AF_INET6 : AF_INET)) {
    int e = errno;
    return {e, std::strerror(e)};
  }
  if (logs_.before_format) log_message(logs_.connect_tag, logs_.before_format, errno);
  int ret = ::connect(fd_, addr.addr(), addr.length());
  log_message(logs_.connect_tag, logs_.ret_format, ret, fd_);
  if (ret != 0) {
    int e = errno;
    log_message(logs_.strerror_tag, logs_.strerror_format, std::strerror(e));
    if (e != 0 && e != EAGAIN && e != EINPROGRESS) {
      log_message(logs_.connect_tag, logs_.error_format, std::strerror(e), e);
      release();
      return {e, std::strerror(e)};
    }
  }
  event_base* base = current_event_base();
  bev_ = base ? bufferevent_socket_new(base, fd_, BEV_OPT_CLOSE_ON_FREE) : nullptr;
  if (!bev_) {
    release();
    return {ENOMEM, "network error!"};
  }
  bufferevent_setcb(bev_, &tcp_connection::read_callback, &tcp_connection::write_callback,
                    &tcp_connection::event_callback, this);
  bufferevent_setwatermark(bev_, EV_READ, 0, input_limit);
  // What is left after a write that the socket did not take whole goes out
  // in one piece when the socket can take it, not 16 KiB a writable event.
  bufferevent_set_max_single_write(bev_, poll_byte_share);
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  bufferevent_set_timeouts(bev_, &tv, &tv);
  log_message(logs_.timeout_tag, "set socket timeout %d sec", timeout_ms / 1000);
  bufferevent_enable(bev_, EV_READ | EV_WRITE);
  log_message(logs_.connect_tag, logs_.done_format, 1);
  return {};
}

void tcp_connection::release() {
  ++serial_;
  resume_.reset();
  failure_report_.reset();
  end_ = 0;
  end_errno_ = 0;
  connected_ = false;
  if (bev_) {
    bufferevent_disable(bev_, EV_READ | EV_WRITE);
    bufferevent_free(bev_);  // closes fd_ too (BEV_OPT_CLOSE_ON_FREE)
    bev_ = nullptr;
    fd_ = -1;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void tcp_connection::report_connect_failure(std::function<void()> report) {
  if (!polling() && !*reporting_) {
    std::shared_ptr<bool> token = reporting_;
    *token = true;
    report();
    *token = false;
    return;
  }
  failure_report_ = std::make_shared<std::function<void()>>([this, report = std::move(report)] {
    // The poll holds its own handle: letting go of ours here is safe.
    failure_report_.reset();
    report();
  });
  at_next_poll(failure_report_);
}

int tcp_connection::pending_error() const {
  if (fd_ < 0) return 0;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
  return err;
}

bool tcp_connection::write(const void* data, size_t len) {
  if (!bev_ || bufferevent_write(bev_, data, len) != 0) return false;
  flush();
  return true;
}

void tcp_connection::set_connected() {
  connected_ = true;
  flush();
}

void tcp_connection::flush() {
  if (!connected_ || !bev_) return;
  evbuffer* out = bufferevent_get_output(bev_);
  if (evbuffer_get_length(out) == 0) return;
  // The bufferevent keeps the front of its output frozen for its own
  // writes; this write is one of its kind.
  evbuffer_unfreeze(out, 1);
  while (evbuffer_get_length(out) > 0) {
    int n = evbuffer_write(out, fd_);
    if (n < 0 && errno == EINTR) continue;
    // Would block, or failed: libevent's writable event writes the rest, or
    // reports the error to the owner.
    if (n <= 0) break;
  }
  evbuffer_freeze(out, 1);
}

evbuffer* tcp_connection::input() const { return bev_ ? bufferevent_get_input(bev_) : nullptr; }

void tcp_connection::new_poll() {
  uint64_t now = poll_serial();
  if (now == poll_) return;
  poll_ = now;
  frames_ = 0;
  bytes_ = 0;
  key_operations_ = 0;
  read_bytes_ = 0;
}

void tcp_connection::count_frame(size_t n) {
  new_poll();
  ++frames_;
  bytes_ += n;
}

void tcp_connection::count_bytes(size_t n) {
  new_poll();
  bytes_ += n;
}

void tcp_connection::count_key_operation() {
  new_poll();
  ++key_operations_;
}

bool tcp_connection::share_spent() {
  new_poll();
  if (frames_ < poll_frame_share && bytes_ < poll_byte_share && key_operations_ < poll_key_share) return false;
  if (bev_ && !resume_) {
    // Unread bytes wait in the system's buffer, which holds the peer back.
    bufferevent_disable(bev_, EV_READ);
    resume_ = std::make_shared<std::function<void()>>([this] { resume(); });
    at_next_poll(resume_);
  }
  return true;
}

void tcp_connection::resume() {
  resume_.reset();
  if (!bev_) return;
  bufferevent_enable(bev_, EV_READ);
  read_loop(bev_);
}

void tcp_connection::read_callback(bufferevent* bev, void* self) {
  static_cast<tcp_connection*>(self)->read_loop(bev);
}

void tcp_connection::write_callback(bufferevent* bev, void* self) {
  auto* core = static_cast<tcp_connection*>(self);
  core->on_write_(bev, core->owner_);
}

void tcp_connection::event_callback(bufferevent* bev, short what, void* self) {
  auto* core = static_cast<tcp_connection*>(self);
  core->on_event_(bev, what, core->owner_);
}

// libevent's read event reads a few KiB and no more; the rest of what the
// socket holds is read here, within the poll's share, so that a connection
// gets its share in every poll and not one read.
void tcp_connection::read_loop(bufferevent* bev) {
  std::shared_ptr<bool> alive = alive_;
  const uint64_t serial = serial_;
  for (;;) {
    on_read_(bev, owner_);
    // The owner may have ended, closed or replaced the connection (a new
    // one waits for the next poll), paused it for the rest of the poll (its
    // share spent) or stopped reading.
    if (!*alive || serial_ != serial || bev_ != bev || resume_ || !(bufferevent_get_enabled(bev) & EV_READ))
      return;
    if (read_more(bev) > 0) continue;
    if (end_ == 0) return;
    // As libevent's own read does at the end of the stream or on an error:
    // reading stops and the owner's event function is told.
    bufferevent_disable(bev, EV_READ);
    errno = end_errno_;
    on_event_(bev, static_cast<short>(BEV_EVENT_READING | end_), owner_);
    return;
  }
}

size_t tcp_connection::read_more(bufferevent* bev) {
  new_poll();
  evbuffer* in = bufferevent_get_input(bev);
  size_t total = 0;
  // The bufferevent keeps the end of its input frozen for its own reads;
  // these reads are of its kind.
  evbuffer_unfreeze(in, 0);
  while (end_ == 0 && read_bytes_ < poll_read_share) {
    const size_t held = evbuffer_get_length(in);
    if (held >= input_limit) break;
    const size_t want = std::min({read_chunk, poll_read_share - read_bytes_, input_limit - held});
    evbuffer_iovec space[2];
    const int n_space = evbuffer_reserve_space(in, static_cast<ev_ssize_t>(want), space, 2);
    if (n_space <= 0) break;  // no memory now: libevent's read event tries again
    iovec iov[2];
    size_t left = want;
    for (int i = 0; i < n_space; ++i) {
      iov[i].iov_base = space[i].iov_base;
      iov[i].iov_len = std::min(space[i].iov_len, left);
      left -= iov[i].iov_len;
    }
    ssize_t got;
    do {
      got = ::readv(fd_, iov, n_space);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      size_t rest = static_cast<size_t>(got);
      int used = 0;
      for (; used < n_space && rest > 0; ++used) {
        space[used].iov_len = std::min(iov[used].iov_len, rest);
        rest -= space[used].iov_len;
      }
      evbuffer_commit_space(in, space, used);
      total += static_cast<size_t>(got);
      read_bytes_ += static_cast<size_t>(got);
      continue;
    }
    if (got == 0) {
      end_ = BEV_EVENT_EOF;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      end_ = BEV_EVENT_ERROR;
      end_errno_ = errno;
    }
    break;
  }
  evbuffer_freeze(in, 0);
  return total;
}

}  // namespace zelko::net
