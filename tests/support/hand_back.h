// Drives the loader's hand-back from the test's (main) thread until a
// condition holds, with a bounded deadline.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <typeinfo>

#include "foundation/fcounter.h"
#include "foundation/io/loader.h"

namespace zelko::test {

// Hands finished tasks back and checks cond after each round; false when cond
// still fails at the deadline.
inline bool hand_back_until(const std::function<bool()>& cond,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    al_update();
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::poll(nullptr, 0, 1);
  }
}

// Whether no task is alive any more (queued, running or finished).
inline bool loader_idle() {
  return fcounter::lookup(typeid(pTask).name(), static_cast<int>(sizeof(pTask)))->cur.load() == 0;
}

}  // namespace zelko::test
