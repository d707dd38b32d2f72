#include "world/net/tcp_connection.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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
  bufferevent_setcb(bev_, on_read_, on_write_, on_event_, owner_);
  // Input waiting to be handled never grows past the largest frame: beyond
  // it reading stops until the owner has taken some.
  bufferevent_setwatermark(bev_, EV_READ, 0, max_frame_length + 65536);
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  bufferevent_set_timeouts(bev_, &tv, &tv);
  log_message(logs_.timeout_tag, "set socket timeout %d sec", timeout_ms / 1000);
  bufferevent_enable(bev_, EV_READ | EV_WRITE);
  log_message(logs_.connect_tag, logs_.done_format, 1);
  return {};
}

void tcp_connection::release() {
  resume_.reset();
  failure_report_.reset();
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
  return bev_ && bufferevent_write(bev_, data, len) == 0;
}

evbuffer* tcp_connection::input() const { return bev_ ? bufferevent_get_input(bev_) : nullptr; }

void tcp_connection::new_poll() {
  uint64_t now = poll_serial();
  if (now == poll_) return;
  poll_ = now;
  frames_ = 0;
  bytes_ = 0;
  key_operations_ = 0;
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
  on_read_(bev_, owner_);
}

}  // namespace zelko::net
