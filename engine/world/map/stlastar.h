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
// The open list is a heap on f (smallest on top). Every state that has a
// node in the open or the closed list is found through a small hash index,
// so membership costs no list scan. A cheaper way into an already expanded
// state reopens that state's node in place (new parent and cost, back on
// the heap) instead of taking a second node for the same state; nodes that
// were reached through it follow the cheaper way from then on.
//
// All nodes come from one block allocated at construction; when the pool
// runs dry further successors are left out and the search may end without
// success.
//
// Ownership: the search owns its pool and index. Threads: one search per
// thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

  explicit AStarSearch(size_t pool_size = 1000) : pool_(pool_size) {
    for (size_t i = 0; i + 1 < pool_.size(); ++i) pool_[i].next = &pool_[i + 1];
    free_ = pool_.empty() ? nullptr : &pool_[0];
    // At most one indexed node per pool node: a table at least twice the
    // pool keeps the probe runs short.
    size_t slots = 16;
    while (slots < 2 * pool_size) slots *= 2;
    index_.assign(slots, nullptr);
    open_.reserve(pool_size);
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
    *Slot(start_->state) = start_;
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
    if (open_.empty() || cancel_) {
      if (best_ && best_ != start_) {
        LinkSolution(best_);
        state_ = SEARCH_STATE_PARTIAL;
      } else {
        state_ = SEARCH_STATE_FAILED;
      }
      return state_;
    }
    std::pop_heap(open_.begin(), open_.end(), HeapCompare());
    Node* n = open_.back().node;
    open_.pop_back();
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

    successors_.clear();
    n->state.GetSuccessors(this, n->parent ? &n->parent->state : nullptr);
    for (Node* s : successors_) {
      float newg = n->g + n->state.GetCost(s->state);
      if (newg >= 65535) {  // a blocked neighbour
        FreeNode(s);
        continue;
      }
      Node** slot = Slot(s->state);
      Node* known = *slot;
      if (known && known->list == kInOpen) {
        if (newg >= known->g) {
          FreeNode(s);
          continue;
        }
        // The open node takes the cheaper way: out of the heap, which is
        // rebuilt, and back in with its new cost.
        open_.erase(std::find_if(open_.begin(), open_.end(), [known](const OpenEntry& e) { return e.node == known; }));
        std::make_heap(open_.begin(), open_.end(), HeapCompare());
        FreeNode(s);
        Reached(known, n, newg);
        continue;
      }
      if (known && known->list == kInClosed) {
        if (newg >= known->g) {
          FreeNode(s);
          continue;
        }
        // A cheaper way into an expanded state: its node is opened again.
        FreeNode(s);
        Reached(known, n, newg);
        continue;
      }
      *slot = s;
      Reached(s, n, newg);
    }
    n->list = kInClosed;
    return state_;
  }

  // Adds a successor of the node being expanded; false when the pool is dry.
  bool AddSuccessor(const State& state) {
    Node* node = AllocateNode();
    if (!node) return false;
    node->state = state;
    successors_.push_back(node);
    return true;
  }

  // The solution from the start along the child links (after success or a
  // partial result).
  std::vector<State> Solution() const {
    std::vector<State> out;
    for (const Node* n = start_; n; n = n->child) {
      out.push_back(n->state);
      if (n == goal_ || out.size() > pool_.size()) break;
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
  // Smallest f on top. A type of its own, so the heap operations inline it.
  struct HeapCompare {
    bool operator()(const OpenEntry& a, const OpenEntry& b) const { return a.f > b.f; }
  };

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
    open_.push_back({s->f, s});
    std::push_heap(open_.begin(), open_.end(), HeapCompare());
  }
  // The index slot of a state: the slot of its node, or the empty slot where
  // its node would go (linear probing; entries are never removed).
  Node** Slot(const State& s) {
    const size_t mask = index_.size() - 1;
    for (size_t i = s.Hash() & mask;; i = (i + 1) & mask) {
      Node*& slot = index_[i];
      if (!slot || slot->state.IsSameState(s)) return &slot;
    }
  }

  Node* AllocateNode() {
    if (!free_) return nullptr;
    Node* n = free_;
    free_ = n->next;
    *n = Node();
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

  std::vector<Node> pool_;
  Node* free_ = nullptr;
  std::vector<Node*> index_;
  std::vector<OpenEntry> open_;
  std::vector<Node*> successors_;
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
