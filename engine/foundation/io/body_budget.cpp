#include "foundation/io/body_budget.h"

#include <algorithm>

namespace zelko::io {

bool body_budget::grow(int64_t granted, int64_t checked, int64_t held) {
  int64_t now = used_.load();
  while (true) {
    const bool fits = checked <= 0 || checked <= cap_ - now;
    if (used_.compare_exchange_weak(now, fits ? now + granted + checked : now - held)) return fits;
  }
}

bool body_charge::raise_to(int64_t n) {
  if (n <= bytes_) return true;
  if (budget_) {
    // The part of the rise within the body's first small_body bytes is
    // always granted; only what lies past them may be refused.
    const int64_t free_part = std::clamp<int64_t>(body_budget::small_body - bytes_, 0, n - bytes_);
    const int64_t checked = n - bytes_ - free_part;
    if (!budget_->grow(free_part, checked, bytes_)) {
      bytes_ = 0;
      return false;
    }
  }
  bytes_ = n;
  return true;
}

void body_charge::clear() {
  if (budget_) budget_->give(bytes_);
  bytes_ = 0;
}

}  // namespace zelko::io
