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
#include <limits>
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
    pool_.reserve(pool_size);
    // At most one indexed node per pool node: a table at least twice the
    // pool keeps the probe runs short.
    size_t slots = 16;
    while (slots < 2 * pool_size) slots *= 2;
    index_.assign(slots, IndexSlot{});
    open_.resize(pool_size + 2);
    successors_.reserve(16);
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
    IndexSlot* slot = Slot(start_->state);
    slot->node = start_;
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

    n->state.GetSuccessors(this, n->parent ? &n->parent->state : nullptr);
    for (const State& s : successors_) {
      float newg = n->g + n->state.GetCost(s);
      if (newg >= 65535) continue;  // a blocked neighbour
      IndexSlot* slot = Slot(s);
      Node* known = slot->node;
      if (known && known->list == kInOpen) {
        if (newg >= known->g) continue;
        EraseOpen(known);
        Reached(known, n, newg);
        continue;
      }
      if (known && known->list == kInClosed) {
        if (newg >= known->g) continue;
        Reached(known, n, newg);
        continue;
      }
      Node* fresh = AllocateNode();  // counted when it was added: cannot fail
      ZELKO_ASSERT(fresh != nullptr);
      fresh->state = s;
      slot->node = fresh;
      Reached(fresh, n, newg);
    }
    successors_.clear();
    n->list = kInClosed;
    return state_;
  }

  // Adds a successor of the node being expanded; false when the pool is dry.
  bool AddSuccessor(const State& state) {
    size_t taken = allocated_ + successors_.size();
    if (taken >= pool_size_) return false;
    if (taken + 1 > peak_) peak_ = taken + 1;
    successors_.push_back(state);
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

  // An open node with its f beside it, so that the heap operations compare
  // without reaching into the pool. A node's f never changes while it is on
  // the heap: a node that gets a cheaper way is taken off first.
  struct OpenEntry {
    float f;
    Node* node;
  };

  // The node n reaches s at cost g: s takes n as parent and goes on the heap.
  void Reached(Node* s, Node* n, float g) {
    s->parent = n;
    s->g = g;
    s->h = s->state.GoalDistanceEstimate(goal_->state);
    s->f = s->g + s->h;
    PushOpen(s);
  }
  // The open heap keeps one entry past its end with an infinite f, so that
  // a last parent with a single child needs no separate test. A parent
  // moves down past a child only when the child's f is strictly smaller.
  void PushOpen(Node* s) {
    s->list = kInOpen;
    OpenEntry* a = open_.data();
    size_t hole = open_len_++;
    a[open_len_] = {kNoF, nullptr};
    while (hole > 0) {
      size_t parent = (hole - 1) / 2;
      if (!(a[parent].f > s->f)) break;
      a[hole] = a[parent];
      hole = parent;
    }
    a[hole] = {s->f, s};
  }
  // Puts v at hole, whose children head valid heaps, as the library's
  // adjust step does: that step sinks the hole to a leaf along the smaller
  // child (the right one on a tie) and then lifts v while its parent's f is
  // strictly larger. Along that path f never falls, so v comes to rest just
  // below the last entry whose f is not larger than its own, and every
  // entry further down returns to where it was: going down only while the
  // chosen child's f is at most v's gives the same array.
  void SiftDown(size_t hole, size_t len, OpenEntry v) {
    OpenEntry* a = open_.data();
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
    OpenEntry* a = open_.data();
    size_t len = --open_len_;
    Node* top = a[0].node;
    OpenEntry last = a[len];
    a[len] = {kNoF, nullptr};
    if (len > 0) SiftDown(0, len, last);
    return top;
  }
  // Takes a node out of the open heap: erase from the array, then make_heap
  // (every parent from the last one up to the top is sifted down). A parent
  // whose smaller child has a larger f stays where it is, so most parents
  // cost one comparison.
  void EraseOpen(Node* known) {
    OpenEntry* a = open_.data();
    size_t k = 0;
    while (a[k].node != known) ++k;
    std::copy(a + k + 1, a + open_len_ + 1, a + k);
    size_t len = --open_len_;
    if (len < 2) return;
    for (size_t p = (len - 2) / 2 + 1; p-- > 0;) {
      size_t c = 2 * p + 1;
      c += !(a[c + 1].f > a[c].f);
      if (a[c].f > a[p].f) continue;
      SiftDown(p, len, a[p]);
    }
  }
  static constexpr float kNoF = std::numeric_limits<float>::infinity();
  size_t open_len_ = 0;
  // The index slot of a state: the slot of its node, or the empty slot where
  // its node would go (linear probing; entries are never removed).
  struct IndexSlot {
    size_t hash = 0;
    Node* node = nullptr;
  };
  IndexSlot* Slot(const State& s) {
    const size_t hash = s.Hash(), mask = index_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      IndexSlot& slot = index_[i];
      if (!slot.node) {
        slot.hash = hash;
        return &slot;
      }
      if (slot.hash == hash && slot.node->state.IsSameState(s)) return &slot;
    }
  }

  Node* AllocateNode() {
    Node* n;
    if (free_) {
      n = free_;
      free_ = n->next;
      *n = Node();
    } else if (pool_.size() < pool_size_) {
      n = &pool_.emplace_back();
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

  size_t pool_size_;
  std::vector<Node> pool_;
  Node* free_ = nullptr;
  std::vector<IndexSlot> index_;
  std::vector<OpenEntry> open_;
  std::vector<State> successors_;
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
