#include "platform/main_queue.h"

#include <deque>
#include <exception>
#include <mutex>

#include "foundation/log.h"

namespace zelko::platform {

namespace {
std::mutex g_mutex;
std::deque<std::function<void()>> g_queue;
}  // namespace

void post_to_main(std::function<void()> fn) {
  if (!fn) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_queue.push_back(std::move(fn));
}

int run_main_queue() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    batch.swap(g_queue);
  }
  int ran = 0;
  for (auto& fn : batch) {
    // A failing answer must not unwind through the run loop or drop the
    // answers queued behind it.
    try {
      fn();
    } catch (const std::exception& e) {
      log_message("mainloop", "[queued call] failed: %s", e.what());
    }
    ++ran;
  }
  return ran;
}

bool main_queue_pending() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return !g_queue.empty();
}

void clear_main_queue() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard<std::mutex> lock(g_mutex);
  dropped.swap(g_queue);
}

}  // namespace zelko::platform
