#include "platform/quit_signal.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace zelko::platform {

namespace {

constexpr int64_t k_same_request_ns = 250'000'000;

// Lock-free, so the handler may touch them.
std::atomic<int> g_pending{0};
std::atomic<int> g_last{0};
std::atomic<int64_t> g_first_ns{0};  // when the first signal came; 0 before
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);

// clock_gettime may be called from a signal handler.
int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec + 1;
}

void on_quit_signal(int sig) {
  const int64_t now = monotonic_ns();
  int64_t first = 0;
  if (g_first_ns.compare_exchange_strong(first, now, std::memory_order_acq_rel)) {
    g_last.store(sig, std::memory_order_relaxed);
    g_pending.store(1, std::memory_order_release);
    return;
  }
  if (now - first < k_same_request_ns) return;
  // A later request: the default action ends the process. The signal is
  // blocked while its handler runs, so the raised one comes on return.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  raise(sig);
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
  g_first_ns.store(0);
  set_handler(SIGTERM, on_quit_signal, 0);
  set_handler(SIGINT, on_quit_signal, 0);
}

void release_quit_signals() {
  set_handler(SIGTERM, SIG_DFL, 0);
  set_handler(SIGINT, SIG_DFL, 0);
}

bool take_quit_signal() { return g_pending.exchange(0, std::memory_order_acq_rel) != 0; }

int last_quit_signal() { return g_last.load(std::memory_order_relaxed); }

}  // namespace zelko::platform
