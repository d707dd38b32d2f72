#include "world/net/event_base.h"

#include <event2/event.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <utility>
#include <vector>

#include "foundation/log.h"

namespace zelko::net {

namespace {

event_base* g_base = nullptr;
int g_users = 0;
int g_polling = 0;  // depth of poll_event_base calls under way
uint64_t g_serial = 0;
std::vector<std::weak_ptr<std::function<void()>>> g_next;  // work for the next poll

// libevent ends the process (exit(1), from inside event_base_new) when it
// cannot get the socket pair its signal handling needs, as when the process
// is out of file descriptors. Ask for them first: a base needs up to three
// (its epoll descriptor and that pair), so three are taken here and given
// back at once; when they cannot be had, no base is made and the caller
// sees the failure. (Another thread may take descriptors in between; this
// narrows the gap to a few instructions.)
bool descriptors_for_a_base() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
  int third = ::dup(pair[0]);
  bool ok = third >= 0;
  int e = errno;
  if (third >= 0) ::close(third);
  ::close(pair[0]);
  ::close(pair[1]);
  errno = e;
  return ok;
}

event_base* make_base() {
  static bool allocator_set = false;
  if (!allocator_set) {
    event_set_mem_functions(std::malloc, std::realloc, std::free);
    // A peer that closes while we write must give an error, not end us.
    std::signal(SIGPIPE, SIG_IGN);
    allocator_set = true;
  }
  if (!descriptors_for_a_base()) {
    log_message("net", "event base: no file descriptors for it (%s); the network waits until some are closed",
                std::strerror(errno));
    return nullptr;
  }
  event_base* base = event_base_new();
  if (!base) log_message("net", "event base: libevent could not make one");
  return base;
}

}  // namespace

// Every acquire counts, even one that got no base: its release is the one
// that balances it, so a user that got none never drops the reference of a
// user that got one later. While users remain without a base, the next
// acquire or use tries to make it again.
event_base* acquire_event_base() {
  ++g_users;
  if (!g_base) g_base = make_base();
  return g_base;
}

void release_event_base() {
  if (g_users <= 0) return;
  // The last user may go from inside a callback: the base is freed once
  // the poll that runs the callback has returned.
  if (--g_users == 0 && g_base && g_polling == 0) {
    event_base_free(g_base);
    g_base = nullptr;
  }
}

event_base* current_event_base() {
  if (!g_base && g_users > 0) g_base = make_base();
  return g_base;
}

void poll_event_base() {
  if (!g_base) return;
  ++g_polling;
  ++g_serial;
  // What is asked for during this poll waits for the next one.
  std::vector<std::weak_ptr<std::function<void()>>> due;
  due.swap(g_next);
  for (auto& w : due)
    if (auto fn = w.lock()) (*fn)();
  // One pass: every callback ready now runs once, and the loop ends before
  // it looks for more. Left to itself a non-blocking loop goes on while the
  // callbacks make new events, and a script that reconnects from "onError"
  // to a server that refuses (or a listener whose own connections fail)
  // would keep it going for ever, the frame loop stopped. The exit asked
  // for here takes effect once the callbacks ready in this pass have run;
  // what they started waits for the next poll.
  event_base_loopexit(g_base, nullptr);
  event_base_loop(g_base, EVLOOP_NONBLOCK);
  if (--g_polling == 0 && g_users == 0 && g_base) {
    event_base_free(g_base);
    g_base = nullptr;
  }
}

int event_base_users() { return g_users; }

void at_next_poll(std::weak_ptr<std::function<void()>> fn) { g_next.push_back(std::move(fn)); }

uint64_t poll_serial() { return g_serial; }

bool polling() { return g_polling > 0; }

}  // namespace zelko::net
