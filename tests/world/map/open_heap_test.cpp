// The path search's open heap against the C++ library's own heap
// operations: after every push, pop and erase the two arrays are equal entry
// for entry, node included, so equal-f entries come off in the same order.
// Few distinct f values make ties the common case; the heap grows to a
// thousand entries and shrinks back, so the four-wide rebuild meets every
// length and every partial word of parents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "world/map/open_heap.h"

namespace zelko::world {
namespace {

using Entry = OpenHeap::Entry;

struct by_f {
  bool operator()(const Entry& a, const Entry& b) const { return a.f > b.f; }
};

void expect_same(const OpenHeap& heap, const std::vector<Entry>& library, const char* after, int step) {
  ASSERT_EQ(heap.size(), library.size()) << after << " at step " << step;
  for (size_t i = 0; i < library.size(); ++i) {
    ASSERT_EQ(heap.data()[i].f, library[i].f) << after << " at step " << step << ", entry " << i;
    ASSERT_EQ(heap.data()[i].node, library[i].node) << after << " at step " << step << ", entry " << i;
  }
}

struct heap_case {
  const char* name;
  int distinct_f;  // f values 0 .. distinct_f - 1, times 2
  int push_weight, pop_weight, erase_weight;
};

TEST(OpenHeapTest, MovesEntriesAsTheLibraryHeapDoes) {
  const heap_case cases[] = {
      {"ties everywhere", 3, 5, 2, 3},
      {"some ties", 40, 5, 2, 3},
      {"all distinct", 1 << 20, 5, 2, 3},
      {"growing", 12, 8, 1, 2},
      {"mostly erasing", 12, 4, 1, 5},
  };
  const size_t capacity = 1000;
  for (const heap_case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenHeap heap(capacity);
    std::vector<Entry> library;
    std::vector<uint32_t> present;
    uint32_t next_node = 0;
    uint32_t h = 2024;
    auto rnd = [&h] { return h = h * 1664525u + 1013904223u; };
    const int total = c.push_weight + c.pop_weight + c.erase_weight;
    for (int step = 0; step < 60000; ++step) {
      int pick = static_cast<int>(rnd() >> 8) % total;
      // Grow to the capacity, then drain, then grow again.
      bool draining = (step / 15000) % 2 == 1;
      if (draining && pick < c.push_weight) pick = c.push_weight;
      if (library.size() == capacity) pick = c.push_weight;
      if (library.empty() || pick < c.push_weight) {
        if (library.size() == capacity) continue;
        float f = static_cast<float>(2 * (static_cast<int>(rnd() >> 8) % c.distinct_f));
        uint32_t node = next_node++;
        heap.Push(f, node);
        library.push_back({f, node});
        std::push_heap(library.begin(), library.end(), by_f());
        present.push_back(node);
        expect_same(heap, library, "push", step);
      } else if (pick < c.push_weight + c.pop_weight) {
        std::pop_heap(library.begin(), library.end(), by_f());
        uint32_t want = library.back().node;
        library.pop_back();
        EXPECT_EQ(heap.Pop(), want) << "step " << step;
        present.erase(std::find(present.begin(), present.end(), want));
        expect_same(heap, library, "pop", step);
      } else {
        size_t which = (rnd() >> 8) % present.size();
        uint32_t node = present[which];
        present.erase(present.begin() + static_cast<std::ptrdiff_t>(which));
        heap.Erase(node);
        library.erase(std::find_if(library.begin(), library.end(), [node](const Entry& e) { return e.node == node; }));
        std::make_heap(library.begin(), library.end(), by_f());
        expect_same(heap, library, "erase", step);
      }
      if (HasFatalFailure()) return;
    }
  }
}

TEST(OpenHeapTest, ClearEmptiesTheHeapForReuse) {
  OpenHeap heap(8);
  for (uint32_t i = 0; i < 8; ++i) heap.Push(static_cast<float>(8 - i), i);
  heap.clear();
  EXPECT_TRUE(heap.empty());
  heap.Push(5, 40);
  heap.Push(1, 41);
  EXPECT_EQ(heap.Pop(), 41u);
  EXPECT_EQ(heap.Pop(), 40u);
  EXPECT_TRUE(heap.empty());
}

}  // namespace
}  // namespace zelko::world
