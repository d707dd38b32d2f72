// A byte budget that transfers share, and the charge one body holds of it.
//
// Threads: any. The budget's total is one atomic count; a charge belongs to
// one holder at a time (the transfer filling the body, then whoever keeps
// it) and is not guarded.
// Ownership: a charge points at its budget, which outlives every charge (the
// budgets are process-wide objects).
#pragma once

#include <atomic>
#include <cstdint>

namespace zelko::io {

// The bodies charged to a budget together stay at or under its cap, except
// that each body's first small_body bytes are never refused (they are
// counted all the same): a small download never fails for what large ones
// hold, and the cap can be passed by at most that much a body.
class body_budget {
 public:
  static constexpr int64_t small_body = int64_t{1} << 20;

  explicit body_budget(int64_t cap) : cap_(cap) {}
  body_budget(const body_budget&) = delete;
  body_budget& operator=(const body_budget&) = delete;

  // One step of a body's growth: counts granted + checked more bytes when
  // checked is 0 or the total with it stays at or under the cap (true).
  // Otherwise counts nothing and gives back held bytes, the body's whole
  // charge (false): no other body ever finds the budget full of bytes that
  // were already refused.
  bool grow(int64_t granted, int64_t checked, int64_t held);
  void give(int64_t n) { used_.fetch_sub(n); }
  int64_t used() const { return used_.load(); }
  int64_t cap() const { return cap_; }

 private:
  std::atomic<int64_t> used_{0};
  const int64_t cap_;
};

// What one body holds of a budget, given back when the charge is cleared or
// destroyed. Without a budget it only counts.
class body_charge {
 public:
  explicit body_charge(body_budget* budget = nullptr) : budget_(budget) {}
  ~body_charge() { clear(); }
  body_charge(const body_charge&) = delete;
  body_charge& operator=(const body_charge&) = delete;

  // Raises the charge to n bytes (nothing when it is already that much).
  // When the budget refuses the part of n past the body's first
  // body_budget::small_body bytes: false, and the body's whole charge is
  // given back in the same step (the charge is 0 after). A refused body is
  // given up, and the bodies still arriving must be able to use its share
  // at once, not once its transfer has been torn down and its memory freed.
  bool raise_to(int64_t n);
  void clear();
  int64_t bytes() const { return bytes_; }
  const body_budget* budget() const { return budget_; }

 private:
  body_budget* budget_;
  int64_t bytes_ = 0;
};

}  // namespace zelko::io
