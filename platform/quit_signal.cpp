#include "platform/quit_signal.h"

#include <signal.h>

#include <atomic>

namespace zelko::platform {

namespace {

// Lock-free, so the handler may touch them.
std::atomic<int> g_pending{0};
std::atomic<int> g_last{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_quit_signal(int sig) {
  g_last.store(sig, std::memory_order_relaxed);
  g_pending.store(1, std::memory_order_release);
  // The other quit signal too goes back to its default action.
  signal(sig == SIGTERM ? SIGINT : SIGTERM, SIG_DFL);
}

void set_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void catch_quit_signals() {
  g_pending.store(0);
  g_last.store(0);
  // SA_RESETHAND: the signal that came is back to its default action.
  set_handler(SIGTERM, on_quit_signal, SA_RESETHAND);
  set_handler(SIGINT, on_quit_signal, SA_RESETHAND);
}

void release_quit_signals() {
  set_handler(SIGTERM, SIG_DFL, 0);
  set_handler(SIGINT, SIG_DFL, 0);
}

bool take_quit_signal() { return g_pending.exchange(0, std::memory_order_acq_rel) != 0; }

int last_quit_signal() { return g_last.load(std::memory_order_relaxed); }

}  // namespace zelko::platform
