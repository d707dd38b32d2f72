// A* over a fixed pool of search nodes: the search engine of the map
// scene's path finding. State supplies:
//   float GoalDistanceEstimate(const State& goal) const;
//   bool IsGoal(const State& goal) const;
//   bool IsSameState(const State& other) const;
//   float GetCost(const State& successor) const;
//   void GetSuccessors(AStarSearch<State>* search, const State* parent) const;
//     (calls search->AddSuccessor for each neighbour)
//
// The open list is a heap on f (smallest on top); the closed list keeps the
// expanded nodes and is consulted, so a cell already expanded at a lower
// cost is not opened again. All nodes come from one block allocated at
// construction; when the pool runs dry further successors are left out and
// the search may end without success.
//
// Ownership: the search owns its pool. Threads: one search per thread.
#pragma once

#include <algorithm>
#include <cstddef>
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
    State state;
    Node* prev = nullptr;
    Node* next = nullptr;
  };

  explicit AStarSearch(size_t pool_size = 1000) : pool_(pool_size) {
    for (size_t i = 0; i + 1 < pool_.size(); ++i) pool_[i].next = &pool_[i + 1];
    free_ = pool_.empty() ? nullptr : &pool_[0];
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
    open_.push_back(start_);
    std::push_heap(open_.begin(), open_.end(), HeapCompare);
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
    std::pop_heap(open_.begin(), open_.end(), HeapCompare);
    Node* n = open_.back();
    open_.pop_back();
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
      if (newg >= 65535) continue;  // a blocked neighbour
      auto same_cell = [s](Node* o) { return o->state.IsSameState(s->state); };
      auto open_it = std::find_if(open_.begin(), open_.end(), same_cell);
      if (open_it != open_.end() && newg >= (*open_it)->g) {
        FreeNode(s);
        continue;
      }
      auto closed_it = std::find_if(closed_.begin(), closed_.end(), same_cell);
      if (closed_it != closed_.end()) {
        if (newg >= (*closed_it)->g) {
          FreeNode(s);
          continue;
        }
        // A cheaper way into an expanded cell: it is opened again. The old
        // node stays allocated (children may still point at it).
        closed_.erase(closed_it);
      }
      s->parent = n;
      s->g = newg;
      s->h = s->state.GoalDistanceEstimate(goal_->state);
      s->f = s->g + s->h;
      if (open_it != open_.end()) {
        FreeNode(*open_it);
        open_.erase(open_it);
        std::make_heap(open_.begin(), open_.end(), HeapCompare);
      }
      open_.push_back(s);
      std::push_heap(open_.begin(), open_.end(), HeapCompare);
    }
    closed_.push_back(n);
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
  size_t AllocatedNodes() const { return allocated_; }
  void CancelSearch() { cancel_ = true; }

 private:
  static bool HeapCompare(const Node* a, const Node* b) { return a->f > b->f; }

  Node* AllocateNode() {
    if (!free_) return nullptr;
    Node* n = free_;
    free_ = n->next;
    *n = Node();
    ++allocated_;
    return n;
  }
  void FreeNode(Node* n) {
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
  std::vector<Node*> open_;
  std::vector<Node*> closed_;
  std::vector<Node*> successors_;
  Node* start_ = nullptr;
  Node* goal_ = nullptr;
  Node* best_ = nullptr;
  int state_ = SEARCH_STATE_NOT_INITIALISED;
  int steps_ = 0;
  size_t allocated_ = 0;
  bool cancel_ = false;
};

}  // namespace zelko::world
