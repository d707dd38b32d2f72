// The open list of the path search: a binary heap of (f, node) entries with
// the smallest f on top.
//
// Which of several entries with equal f comes off first decides which of
// several equally good ways a path takes. This heap therefore moves its
// entries exactly as the C++ library's push_heap, pop_heap and make_heap
// (libstdc++) move them, so a search keeps giving the paths it always gave;
// it only gets there with less work:
// - pop and the rebuild after an erase use the library's adjust step, which
//   sinks a hole to a leaf along the smaller child (the right one on a tie)
//   and then lifts the moved entry v while its parent's f is strictly
//   larger. Along that path f never falls, so v comes to rest just below the
//   last entry whose f is not larger than its own and every entry further
//   down returns to where it was: going down only while the chosen child's f
//   is at most v's gives the same array (SiftDown).
// - erase is the library's vector erase followed by make_heap, which sifts
//   down every parent from the last one up to the top. Most parents stay
//   where they are (their smaller child's f is larger); those that move are
//   found four at a time and only they are sifted (Erase).
//
// Entries past the end: the two entries after the last one read as
// f = infinity, so that a parent with a single child needs no test of its
// own, and the storage holds a further slack for the four-wide reads.
//
// Ownership: the heap owns its storage. Threads: one heap per thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace zelko::world {

class OpenHeap {
 public:
  struct Entry {
    float f;
    uint32_t node;
  };

  // Room for `capacity` entries. Entries are given a value as the heap
  // first reaches them (Push), not all at once: most searches use a small
  // part of the room.
  explicit OpenHeap(size_t capacity) : entries_(new Entry[capacity + kSlack]), bits_(capacity / 128 + 2) {
    Reach(kSlack);
    MarkEnd();
  }
  OpenHeap(const OpenHeap&) = delete;
  OpenHeap& operator=(const OpenHeap&) = delete;

  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  // The entries in heap order (entry 0 on top).
  const Entry* data() const { return entries_.get(); }
  void clear() {
    len_ = 0;
    MarkEnd();
  }

  // push_back then push_heap: the new entry rises while its parent's f is
  // strictly larger. At most `capacity` entries.
  void Push(float f, uint32_t node) {
    Entry* a = entries_.get();
    size_t hole = len_++;
    if (len_ + kSlack > reached_) Reach(len_ + kSlack);
    MarkEnd();
    while (hole > 0) {
      size_t parent = (hole - 1) / 2;
      if (!(a[parent].f > f)) break;
      a[hole] = a[parent];
      hole = parent;
    }
    a[hole] = {f, node};
  }

  // pop_heap then pop_back: the top entry's node. Not on an empty heap.
  uint32_t Pop() {
    Entry* a = entries_.get();
    size_t len = --len_;
    uint32_t top = a[0].node;
    Entry last = a[len];
    MarkEnd();
    if (len > 0) SiftDown(0, len, last);
    return top;
  }

  // Erases the entry of `node` (which is on the heap) and rebuilds the heap
  // as make_heap does.
  void Erase(uint32_t node) {
    Entry* a = entries_.get();
    size_t k = 0;
    while (a[k].node != node) ++k;
    std::copy(a + k + 1, a + len_, a + k);
    size_t len = --len_;
    MarkEnd();
    if (len < 2) return;
    const size_t last = (len - 2) / 2;
    const size_t words = last / 64 + 1;
    uint64_t* bits = bits_.data();
    for (size_t w = 0; w < words; ++w) bits[w] = MovingParents(w * 64, std::min(last + 1, (w + 1) * 64));
    // make_heap's order: from the last parent up. A sift changes its
    // parent's entry, and can only make that parent's smaller child
    // smaller, so that parent is tested again (and set, never cleared)
    // before it is reached.
    for (size_t w = words; w-- > 0;) {
      while (bits[w]) {
        size_t p = w * 64 + 63 - static_cast<size_t>(__builtin_clzll(bits[w]));
        bits[w] &= ~(uint64_t{1} << (p & 63));
        SiftDown(p, len, a[p]);
        if (p > 0) {
          size_t q = (p - 1) / 2, c = 2 * q + 1;
          float smaller = a[c + 1].f > a[c].f ? a[c].f : a[c + 1].f;
          bits[q / 64] |= static_cast<uint64_t>(!(smaller > a[q].f)) << (q & 63);
        }
      }
    }
  }

 private:
  static constexpr size_t kSlack = 16;
  static constexpr uint32_t kNoNode = 0xFFFFFFFFu;

  void MarkEnd() {
    constexpr float kEndF = std::numeric_limits<float>::infinity();
    entries_[len_] = {kEndF, kNoNode};
    entries_[len_ + 1] = {kEndF, kNoNode};
  }
  void Reach(size_t end) {
    constexpr float kEndF = std::numeric_limits<float>::infinity();
    for (; reached_ < end; ++reached_) entries_[reached_] = {kEndF, kNoNode};
  }

  // Puts v at hole, whose children head valid heaps (see the top).
  void SiftDown(size_t hole, size_t len, Entry v) {
    Entry* a = entries_.get();
    for (;;) {
      size_t c = 2 * hole + 1;
      if (c >= len) break;
      c += !(a[c + 1].f > a[c].f);
      if (a[c].f > v.f) break;
      a[hole] = a[c];
      hole = c;
    }
    a[hole] = v;
  }

  // One bit per parent in [from, to) (at most 64 of them, from a multiple
  // of 64): set where the parent's smaller child has an f not larger than
  // its own. Reads up to eight entries past the last child, which the slack
  // holds; the bits of those reads are dropped.
  uint64_t MovingParents(size_t from, size_t to) const {
    typedef float f4 __attribute__((vector_size(16)));
    typedef int32_t i4 __attribute__((vector_size(16)));
    const Entry* a = entries_.get();
    uint64_t word = 0;
    for (size_t p = from; p < to; p += 4) {
      f4 pa, pb, c0, c1, c2, c3;
      std::memcpy(&pa, a + p, 16);
      std::memcpy(&pb, a + p + 2, 16);
      std::memcpy(&c0, a + 2 * p + 1, 16);
      std::memcpy(&c1, a + 2 * p + 3, 16);
      std::memcpy(&c2, a + 2 * p + 5, 16);
      std::memcpy(&c3, a + 2 * p + 7, 16);
      f4 parent = __builtin_shufflevector(pa, pb, 0, 2, 4, 6);
      f4 lr01 = __builtin_shufflevector(c0, c1, 0, 2, 4, 6);
      f4 lr23 = __builtin_shufflevector(c2, c3, 0, 2, 4, 6);
      f4 left = __builtin_shufflevector(lr01, lr23, 0, 2, 4, 6);
      f4 right = __builtin_shufflevector(lr01, lr23, 1, 3, 5, 7);
      f4 smaller = left < right ? left : right;
      i4 moves = smaller <= parent;
      uint64_t four = static_cast<uint64_t>((moves[0] & 1) | (moves[1] & 2) | (moves[2] & 4) | (moves[3] & 8));
      word |= four << (p & 63);
    }
    size_t count = to - from;
    return count < 64 ? word & ((uint64_t{1} << count) - 1) : word;
  }

  std::unique_ptr<Entry[]> entries_;
  size_t len_ = 0;
  size_t reached_ = 0;  // entries given a value so far
  std::vector<uint64_t> bits_;
};

}  // namespace zelko::world
