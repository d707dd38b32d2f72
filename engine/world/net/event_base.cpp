#include "world/net/event_base.h"

#include <event2/event.h>

#include <csignal>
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

}  // namespace

event_base* acquire_event_base() {
  if (!g_base) {
    static bool allocator_set = false;
    if (!allocator_set) {
      event_set_mem_functions(std::malloc, std::realloc, std::free);
      // A peer that closes while we write must give an error, not end us.
      std::signal(SIGPIPE, SIG_IGN);
      allocator_set = true;
    }
    g_base = event_base_new();
    if (!g_base) {
      log_message("net", "event base: libevent could not make one");
      return nullptr;
    }
  }
  ++g_users;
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

event_base* current_event_base() { return g_base; }

void poll_event_base() {
  if (!g_base) return;
  ++g_polling;
  ++g_serial;
  // What is asked for during this poll waits for the next one.
  std::vector<std::weak_ptr<std::function<void()>>> due;
  due.swap(g_next);
  for (auto& w : due)
    if (auto fn = w.lock()) (*fn)();
  event_base_loop(g_base, EVLOOP_NONBLOCK);
  if (--g_polling == 0 && g_users == 0 && g_base) {
    event_base_free(g_base);
    g_base = nullptr;
  }
}

int event_base_users() { return g_users; }

void at_next_poll(std::weak_ptr<std::function<void()>> fn) { g_next.push_back(std::move(fn)); }

uint64_t poll_serial() { return g_serial; }

}  // namespace zelko::net
