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
// several equally good ways a path takes; the open heap (open_heap.h) moves
// its entries exactly as the C++ library's heap operations do, so paths stay
// what they have always been.
//
// The pool holds a fixed number of nodes. A successor counts against it
// from the moment it is added, whether or not it later gets a node of its
// own; when the pool is dry further successors are left out and the search
// may end without success. Nodes are constructed as they are first taken,
// so a search that visits few cells touches little memory.
//
// Ownership: the search owns its storage (pool, index, heap) while it
// lives; then the thread keeps it for its next search of the same pool
// size. Threads: one search per thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/assert.h"
#include "world/map/open_heap.h"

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

  explicit AStarSearch(size_t pool_size = 1000) {
    // A search is made for every query. The storage of the thread's last
    // search of this size is taken over when it is there, so a query costs
    // what it visits rather than setting up a pool and an index each time.
    std::unique_ptr<Storage>& spare = SpareStorage();
    if (spare && spare->pool_size == pool_size) {
      mem_ = std::move(spare);
    } else {
      mem_ = std::make_unique<Storage>(pool_size);
      mem_->pool.reserve(pool_size);
      // At most one indexed node per pool node: a table at least twice the
      // pool keeps the probe runs short.
      size_t slots = 16;
      while (slots < 2 * pool_size) slots *= 2;
      mem_->index.assign(slots, IndexSlot{});
      mem_->used_slots.reserve(pool_size);
      mem_->successors.resize(16);
    }
  }
  // Hands the storage back for the thread's next search, emptied: the index
  // slots this search filled are cleared one by one.
  ~AStarSearch() {
    for (uint32_t i : mem_->used_slots) mem_->index[i] = IndexSlot{};
    mem_->used_slots.clear();
    mem_->pool.clear();
    mem_->open.clear();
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
    if (mem_->open.empty() || cancel_) {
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
        mem_->open.Erase(Id(known));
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
    if (allocated_ + successor_count_ >= mem_->pool_size) return false;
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
      if (n == goal_ || out.size() > mem_->pool_size) break;
    }
    return out;
  }

  int State_() const { return state_; }
  int Steps() const { return steps_; }
  // Nodes taken from the pool now.
  size_t AllocatedNodes() const { return allocated_; }
  void CancelSearch() { cancel_ = true; }

 private:
  enum : uint8_t { kInNoList = 0, kInOpen = 1, kInClosed = 2 };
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

  void PushOpen(Node* s) {
    s->list = kInOpen;
    mem_->open.Push(s->f, Id(s));
  }
  Node* PopOpen() { return &mem_->pool[mem_->open.Pop()]; }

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
    } else if (mem_->pool.size() < mem_->pool_size) {
      n = &mem_->pool.emplace_back();
    } else {
      return nullptr;
    }
    ++allocated_;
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
    explicit Storage(size_t size) : pool_size(size), open(size) {}
    size_t pool_size;
    std::vector<Node> pool;  // storage reserved once: nodes never move
    std::vector<IndexSlot> index;
    std::vector<uint32_t> used_slots;
    OpenHeap open;  // at most one entry per node
    std::vector<State> successors;
  };
  static std::unique_ptr<Storage>& SpareStorage() {
    static thread_local std::unique_ptr<Storage> spare;
    return spare;
  }

  std::unique_ptr<Storage> mem_;
  Node* free_ = nullptr;
  size_t successor_count_ = 0;
  Node* start_ = nullptr;
  Node* goal_ = nullptr;
  Node* best_ = nullptr;
  int state_ = SEARCH_STATE_NOT_INITIALISED;
  int steps_ = 0;
  size_t allocated_ = 0;
  bool cancel_ = false;
};

}  // namespace zelko::world
