// Helpers for the network tests: polling the shared event base until a
// condition holds (bounded), and a raw loopback listener the test drives
// byte by byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "world/net/psocket.h"

namespace zelko::test {

// Polls the event base until done() or the deadline; the answer is done().
inline bool poll_until(const std::function<bool()>& done, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    socket::poll_events();
    ::poll(nullptr, 0, 1);
  }
  return true;
}

// A listener on 127.0.0.1 and a free port; accept() takes one connection.
class raw_listener {
 public:
  raw_listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~raw_listener() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  int port() const { return port_; }
  // Accepts while polling the event base; false when nobody came in time.
  bool accept() {
    return poll_until([&] {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return false;
      peer_ = ::accept(fd_, nullptr, nullptr);
      return peer_ >= 0;
    });
  }
  void send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(peer_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  // Reads what arrived so far (polling the event base meanwhile) until at
  // least n bytes are there or the deadline passes.
  std::string receive(size_t n) {
    std::string got;
    poll_until([&] {
      pollfd p{peer_, POLLIN, 0};
      while (::poll(&p, 1, 0) > 0) {
        char buf[4096];
        ssize_t k = ::recv(peer_, buf, sizeof buf, 0);
        if (k <= 0) return true;
        got.append(buf, static_cast<size_t>(k));
      }
      return got.size() >= n;
    });
    return got;
  }
  void close_peer() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

inline std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

}  // namespace zelko::test
