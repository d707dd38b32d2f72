// One frame of a scene tree of N nodes: the transform pass, the render pass
// that queues every visible node, and the queue's flush. In the first case
// 1% of the nodes move each frame (their subtrees are recomputed); in the
// second nothing moves, which is what an unchanged node costs. Reported as
// time per frame and per node. No GL: plain nodes draw nothing, so the
// flush is the queue's own walk. Last, a chain built one node below the
// other.
#include <benchmark/benchmark.h>

#include <vector>

#include "world/object.h"
#include "world/render_queue.h"

namespace {

using namespace zelko;
using namespace zelko::world;

struct scene {
  pPtr<pObject> root;
  std::vector<pObject*> nodes;
  pRenderQueue queue;
};

// A tree with ten children per node, breadth first, positions spread over a
// 1024x768 screen (relative to the parent, so most stay on screen).
void build(scene& s, int n) {
  s.root = new pObject();
  s.root->setSize(1024, 768);
  s.nodes.push_back(s.root.get());
  for (int i = 1; i < n; ++i) {
    pObject* parent = s.nodes[static_cast<size_t>((i - 1) / 10)];
    pPtr<pObject> child(new pObject());
    unsigned h = static_cast<unsigned>(i) * 2654435761u;
    child->setPosition(static_cast<float>(h % 60), static_cast<float>((h >> 8) % 40));
    child->setSize(16, 16);
    parent->addChild(child.get());
    s.nodes.push_back(child.get());
  }
  set_culling_screen(1024, 768);
}

void frame(scene& s) {
  pRenderContext rc;
  rc.queue = &s.queue;
  s.queue.recycle();
  s.queue.begin(nullptr);
  pObject::updateTransformTree(s.root.get(), false);
  s.root->render(&rc);
  s.queue.flush(nullptr);
}

void per_node(benchmark::State& state, int n) {
  state.counters["per_node"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FrameOnePercentMoves(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  scene s;
  build(s, n);
  frame(s);
  size_t moving = s.nodes.size() / 100, next = 1;
  float step = 0;
  for (auto _ : state) {
    step += 1;
    for (size_t k = 0; k < moving; ++k) {
      pObject* o = s.nodes[next];
      next = next + 1 < s.nodes.size() ? next + 1 : 1;
      o->setOffsetX(static_cast<float>(static_cast<int>(step) % 8));
    }
    frame(s);
  }
  per_node(state, n);
  pObject::flushReleaseList();
}

void BM_FrameNothingMoved(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  scene s;
  build(s, n);
  frame(s);
  for (auto _ : state) frame(s);
  per_node(state, n);
}

// A chain of N nodes built from the top down, each new node added below
// the last one (the ancestor check runs for every addChild), then one frame
// over it and its release: what a script building a deep tree costs.
void BM_BuildChainTopDown(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    scene s;
    s.root = new pObject();
    pObject* last = s.root.get();
    for (int i = 1; i < n; ++i) {
      pPtr<pObject> child(new pObject());
      last->addChild(child.get());
      last = child.get();
    }
    frame(s);
    s.root = nullptr;
    pObject::flushReleaseList();
  }
  per_node(state, n);
}

BENCHMARK(BM_BuildChainTopDown)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOnePercentMoves)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameNothingMoved)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
