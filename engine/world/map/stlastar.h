// A* over a fixed pool of search nodes: the search engine of the map
// scene's path finding. State supplies:
//   float GoalDistanceEstimate(const State& goal) const;
//   bool IsGoal(const State& goal) const;
//   bool IsSameState(const State& other) const;
//   size_t Hash() const;  (equal states, equal hashes)
//   float GetCost(const State& successor) const;
//   void GetSuccessors(AStarSearch<State>* search, const State* parent) const;
//     (calls search->AddSuccessor for each neighbour)
//
// The open list is a binary heap on f (smallest on top). Every state that
// has a node in the open or the closed list is found through a small hash
// index, so membership costs no list scan. An open node that gets a cheaper
// way is taken out of the heap, the heap is rebuilt and the node goes back
// in with its new cost; a cheaper way into an already expanded state
// reopens that state's node in place (new parent and cost, back on the
// heap) instead of taking a second node for the same state.
//
// Which of several nodes with equal f is popped first decides which of
// several equally good ways a path takes. The heap therefore moves its
// entries exactly as the C++ library's push_heap, pop_heap and make_heap
// (libstdc++) move them, so paths stay what they have always been; it only
// gets there with less work (see SiftDown and EraseOpen).
//
// The pool holds a fixed number of nodes. A successor counts against it
// from the moment it is added, whether or not it later gets a node of its
// own; when the pool is dry further successors are left out and the search
// may end without success. Node storage is reserved once at construction
// and nodes are constructed as they are first taken, so a search that
// visits few cells touches little memory.
//
// Ownership: the search owns its pool and index. Threads: one search per
// thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/assert.h"

namespace zelko::world {

enum : int {
  SEARCH_STATE_NOT_INITIALISED = 0,
  SEARCH_STATE_SEARCHING = 1,
  SEARCH_STATE_SUCCEEDED = 2,
  SEARCH_STATE_FAILED = 3,
  SEARCH_STATE_PARTIAL = 4,
  SEARCH_STATE_OUT_OF_SUCCESSORS = 5,
  SEARCH_STATE_INVALID = 6,
};

template <class State>
class AStarSearch {
 public:
  struct Node {
    Node* parent = nullptr;
    Node* child = nullptr;
    float g = 0, h = 0, f = 0;
    uint8_t list = 0;  // which list holds the node: none, open or closed
    State state;
    Node* prev = nullptr;
    Node* next = nullptr;
  };

  explicit AStarSearch(size_t pool_size = 1000) : pool_size_(pool_size) {
    // A search is made for every query. The storage of the thread's last
    // search of this size is taken over when it is there, so a query costs
    // what it visits rather than setting up a pool and an index each time.
    std::unique_ptr<Storage>& spare = SpareStorage();
    if (spare && spare->pool_size == pool_size) {
      mem_ = std::move(spare);
    } else {
      mem_ = std::make_unique<Storage>();
      mem_->pool_size = pool_size;
      mem_->pool.reserve(pool_size);
      // At most one indexed node per pool node: a table at least twice the
      // pool keeps the probe runs short.
      size_t slots = 16;
      while (slots < 2 * pool_size) slots *= 2;
      mem_->index.assign(slots, IndexSlot{});
      mem_->used_slots.reserve(pool_size);
      // Room past the heap's end for its end marks and for the four-wide
      // reads of EraseOpen. Entries are given a value as the heap first
      // reaches them (PushOpen), not all at once: most searches use a
      // small part of the pool.
      mem_->open.reset(new OpenEntry[pool_size + kOpenSlack]);
      mem_->sift_bits.resize(pool_size / 128 + 2);
      mem_->successors.resize(16);
      mem_->open_reached = 0;
    }
    open_ = mem_->open.get();
    ReachOpen(kOpenSlack);
    MarkOpenEnd();
  }
  // Hands the storage back for the thread's next search, emptied: the index
  // slots this search filled are cleared one by one.
  ~AStarSearch() {
    for (uint32_t i : mem_->used_slots) mem_->index[i] = IndexSlot{};
    mem_->used_slots.clear();
    mem_->pool.clear();
    SpareStorage() = std::move(mem_);
  }
  AStarSearch(const AStarSearch&) = delete;
  AStarSearch& operator=(const AStarSearch&) = delete;

  // False (and no search) when the pool cannot give two nodes.
  bool SetStartAndGoalStates(const State& start, const State& goal) {
    start_ = AllocateNode();
    goal_ = AllocateNode();
    if (!start_ || !goal_) return false;
    start_->state = start;
    goal_->state = goal;
    start_->g = 0;
    start_->h = start.GoalDistanceEstimate(goal);
    start_->f = start_->h;
    start_->parent = nullptr;
    PushOpen(start_);
    Slot(start_->state)->node = Id(start_) + 1;
    state_ = SEARCH_STATE_SEARCHING;
    steps_ = 0;
    return true;
  }

  int SearchStep() {
    ZELKO_ASSERT((state_ > SEARCH_STATE_NOT_INITIALISED) && (state_ < SEARCH_STATE_INVALID));
    if (state_ == SEARCH_STATE_SUCCEEDED || state_ == SEARCH_STATE_FAILED ||
        state_ == SEARCH_STATE_PARTIAL) {
      return state_;
    }
    if (open_len_ == 0 || cancel_) {
      if (best_ && best_ != start_) {
        LinkSolution(best_);
        state_ = SEARCH_STATE_PARTIAL;
      } else {
        state_ = SEARCH_STATE_FAILED;
      }
      return state_;
    }
    Node* n = PopOpen();
    n->list = kInNoList;
    ++steps_;
    if (!best_ || (n->h < best_->h && n != start_)) best_ = n;

    if (n->state.IsGoal(goal_->state)) {
      goal_->parent = n->parent;
      goal_->g = n->g;
      if (n != start_) {
        FreeNode(n);
        LinkSolution(goal_);
      }
      state_ = SEARCH_STATE_SUCCEEDED;
      return state_;
    }

    successor_count_ = 0;
    n->state.GetSuccessors(this, n->parent ? &n->parent->state : nullptr);
    for (size_t i = 0; i < successor_count_; ++i) {
      const State& s = mem_->successors[i];
      float newg = n->g + n->state.GetCost(s);
      if (newg >= 65535) continue;  // a blocked neighbour
      IndexSlot* slot = Slot(s);
      Node* known = slot->node ? &mem_->pool[slot->node - 1] : nullptr;
      if (known && known->list == kInOpen) {
        if (newg >= known->g) continue;
        // The open node takes the cheaper way: out of the heap, which is
        // rebuilt, and back in with its new cost.
        EraseOpen(known);
        Reached(known, n, newg);
        continue;
      }
      if (known && known->list == kInClosed) {
        if (newg >= known->g) continue;
        // A cheaper way into an expanded state: its node is opened again.
        Reached(known, n, newg);
        continue;
      }
      Node* fresh = AllocateNode();  // counted when it was added: cannot fail
      ZELKO_ASSERT(fresh != nullptr);
      fresh->state = s;
      slot->node = Id(fresh) + 1;
      Reached(fresh, n, newg);
    }
    successor_count_ = 0;
    n->list = kInClosed;
    return state_;
  }

  // Adds a successor of the node being expanded; false when the pool is dry.
  // Taken by value and stored member by member: a state just built by the
  // caller is not read back from memory as a whole.
  bool AddSuccessor(State state) {
    size_t taken = allocated_ + successor_count_;
    if (taken >= pool_size_) return false;
    peak_ = std::max(peak_, taken + 1);
    std::vector<State>& successors = mem_->successors;
    if (successor_count_ == successors.size()) successors.resize(2 * successors.size());
    successors[successor_count_++] = state;
    return true;
  }

  // The solution from the start along the child links (after success or a
  // partial result).
  std::vector<State> Solution() const {
    std::vector<State> out;
    for (const Node* n = start_; n; n = n->child) {
      out.push_back(n->state);
      if (n == goal_ || out.size() > pool_size_) break;
    }
    return out;
  }

  int State_() const { return state_; }
  int Steps() const { return steps_; }
  // Nodes taken from the pool now, and the most taken at once.
  size_t AllocatedNodes() const { return allocated_; }
  size_t PeakNodes() const { return peak_; }
  void CancelSearch() { cancel_ = true; }

 private:
  enum : uint8_t { kInNoList = 0, kInOpen = 1, kInClosed = 2 };
  static constexpr size_t kOpenSlack = 16;
  static constexpr uint32_t kNoNode = 0xFFFFFFFFu;

  // An open node (its place in the pool) with its f beside it, so that the
  // heap operations compare without reaching into the pool. A node's f
  // never changes while it is on the heap: a node that gets a cheaper way is
  // taken off first.
  struct OpenEntry {
    float f;
    uint32_t node;
  };
  // A state's entry in the index: the low half of its hash and its node's
  // place in the pool plus one (0: an empty slot).
  struct IndexSlot {
    uint32_t hash = 0;
    uint32_t node = 0;
  };

  uint32_t Id(const Node* n) const { return static_cast<uint32_t>(n - mem_->pool.data()); }

  // The node n reaches s at cost g: s takes n as parent and goes on the heap.
  void Reached(Node* s, Node* n, float g) {
    s->parent = n;
    s->g = g;
    s->h = s->state.GoalDistanceEstimate(goal_->state);
    s->f = s->g + s->h;
    PushOpen(s);
  }

  // The two entries past the heap's end read as f = infinity, so a parent
  // with a single child needs no test of its own.
  void MarkOpenEnd() {
    constexpr float kEndF = std::numeric_limits<float>::infinity();
    open_[open_len_] = {kEndF, kNoNode};
    open_[open_len_ + 1] = {kEndF, kNoNode};
  }
  // push_heap: the new entry rises while its parent's f is strictly larger.
  void PushOpen(Node* s) {
    s->list = kInOpen;
    OpenEntry* a = open_;
    size_t hole = open_len_++;
    if (open_len_ + kOpenSlack > mem_->open_reached) ReachOpen(open_len_ + kOpenSlack);
    MarkOpenEnd();
    while (hole > 0) {
      size_t parent = (hole - 1) / 2;
      if (!(a[parent].f > s->f)) break;
      a[hole] = a[parent];
      hole = parent;
    }
    a[hole] = {s->f, Id(s)};
  }
  // Puts v at hole, whose children head valid heaps, as the library's
  // adjust step does: that step sinks the hole to a leaf along the smaller
  // child (the right one on a tie) and then lifts v while its parent's f is
  // strictly larger. Along that path f never falls, so v comes to rest just
  // below the last entry whose f is not larger than its own, and every
  // entry further down returns to where it was: going down only while the
  // chosen child's f is at most v's gives the same array.
  void SiftDown(size_t hole, size_t len, OpenEntry v) {
    OpenEntry* a = open_;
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
  // pop_heap: the last entry is sifted down from the top over the rest.
  Node* PopOpen() {
    OpenEntry* a = open_;
    size_t len = --open_len_;
    Node* top = &mem_->pool[a[0].node];
    OpenEntry last = a[len];
    MarkOpenEnd();
    if (len > 0) SiftDown(0, len, last);
    return top;
  }
  // Takes a node out of the open heap: erase from the array, then
  // make_heap, which sifts down every parent from the last one up to the
  // top. Most parents stay where they are (their smaller child's f is
  // larger), so the parents that move are found first, four at a time, and
  // only those are sifted. A sift changes its parent's entry, so that
  // entry's own parent is tested again before it is reached.
  void EraseOpen(Node* known) {
    OpenEntry* a = open_;
    const uint32_t id = Id(known);
    size_t k = 0;
    while (a[k].node != id) ++k;
    std::copy(a + k + 1, a + open_len_, a + k);
    size_t len = --open_len_;
    MarkOpenEnd();
    if (len < 2) return;
    const size_t last = (len - 2) / 2;
    const size_t words = last / 64 + 1;
    uint64_t* bits = mem_->sift_bits.data();
    for (size_t w = 0; w < words; ++w) bits[w] = MovingParents(w * 64, std::min(last + 1, (w + 1) * 64));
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
  // One bit per parent in [from, to) (at most 64 of them, from a multiple
  // of 64): set where the parent's smaller child has an f not larger than
  // its own. Reads up to eight entries past the last child, which the
  // slack holds.
  uint64_t MovingParents(size_t from, size_t to) const {
    typedef float f4 __attribute__((vector_size(16)));
    typedef int32_t i4 __attribute__((vector_size(16)));
    const OpenEntry* a = open_;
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

  // Gives the open entries up to `end` a value (end marks).
  void ReachOpen(size_t end) {
    constexpr float kEndF = std::numeric_limits<float>::infinity();
    for (size_t& i = mem_->open_reached; i < end; ++i) open_[i] = {kEndF, kNoNode};
  }

  // The index slot of a state: the slot of its node, or the empty slot where
  // its node would go (linear probing; entries are never removed).
  IndexSlot* Slot(const State& s) {
    const uint32_t hash = static_cast<uint32_t>(s.Hash());
    std::vector<IndexSlot>& index = mem_->index;
    const size_t mask = index.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      IndexSlot& slot = index[i];
      if (!slot.node) {
        // The caller fills it: it is cleared when the storage is handed back.
        slot.hash = hash;
        mem_->used_slots.push_back(static_cast<uint32_t>(i));
        return &slot;
      }
      if (slot.hash == hash && mem_->pool[slot.node - 1].state.IsSameState(s)) return &slot;
    }
  }

  Node* AllocateNode() {
    Node* n;
    if (free_) {
      n = free_;
      free_ = n->next;
      *n = Node();
    } else if (mem_->pool.size() < pool_size_) {
      n = &mem_->pool.emplace_back();
    } else {
      return nullptr;
    }
    if (++allocated_ > peak_) peak_ = allocated_;
    return n;
  }
  void FreeNode(Node* n) {
    n->list = kInNoList;
    n->next = free_;
    free_ = n;
    --allocated_;
  }
  void LinkSolution(Node* end) {
    Node* child = end;
    Node* parent = end->parent;
    while (parent) {
      parent->child = child;
      child = parent;
      if (parent == start_) break;
      parent = parent->parent;
    }
  }

  // What a search allocates, kept from one search to the next.
  struct Storage {
    size_t pool_size = 0;
    std::vector<Node> pool;  // storage reserved once: nodes never move
    std::vector<IndexSlot> index;
    std::vector<uint32_t> used_slots;
    std::unique_ptr<OpenEntry[]> open;
    size_t open_reached = 0;  // open entries given a value so far
    std::vector<uint64_t> sift_bits;
    std::vector<State> successors;
  };
  static std::unique_ptr<Storage>& SpareStorage() {
    static thread_local std::unique_ptr<Storage> spare;
    return spare;
  }

  size_t pool_size_;
  std::unique_ptr<Storage> mem_;
  OpenEntry* open_ = nullptr;
  size_t open_len_ = 0;
  Node* free_ = nullptr;
  size_t successor_count_ = 0;
  Node* start_ = nullptr;
  Node* goal_ = nullptr;
  Node* best_ = nullptr;
  int state_ = SEARCH_STATE_NOT_INITIALISED;
  int steps_ = 0;
  size_t allocated_ = 0;
  size_t peak_ = 0;
  bool cancel_ = false;
};

}  // namespace zelko::world
