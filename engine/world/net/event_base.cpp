#include "world/net/event_base.h"

#include <event2/event.h>

#include <csignal>
#include <cstdlib>

#include "foundation/log.h"

namespace zelko::net {

namespace {

event_base* g_base = nullptr;
int g_users = 0;
int g_polling = 0;  // depth of poll_event_base calls under way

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
  event_base_loop(g_base, EVLOOP_NONBLOCK);
  if (--g_polling == 0 && g_users == 0 && g_base) {
    event_base_free(g_base);
    g_base = nullptr;
  }
}

int event_base_users() { return g_users; }

}  // namespace zelko::net
