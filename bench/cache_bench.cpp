// The world's resource caches: the cost of one touch (moving a member to the
// front) and of one trim walk, for caches of 100 to 100,000 members. A touch
// should cost the same at every size; a trim grows with the member count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/engine_context.h"
#include "world/cache.h"

namespace {

// The frame counter cache members stamp their use with: the engine
// context's, driven here.
void set_frame(uint32_t frame) { zelko::engine_context().setCurrentFrame(frame); }

class bench_item : public zelko::pCacheItem {
 public:
  void unload() override { setCacheSize(0); }
  bool isUnloadable() override { return false; }  // the walk visits, nothing is freed
};

void BM_CacheTouch(benchmark::State& state) {
  zelko::pCache cache;
  std::vector<std::unique_ptr<bench_item>> items(static_cast<size_t>(state.range(0)));
  for (auto& i : items) {
    i = std::make_unique<bench_item>();
    i->setCacheSize(1024);
    i->attachCache(&cache);
  }
  size_t next = 0;
  for (auto _ : state) {
    // The least recent member each time: it moves from the tail to the head.
    items[next]->touch();
    next = next + 1 == items.size() ? 0 : next + 1;
  }
  benchmark::DoNotOptimize(cache.head());
  items.clear();
  set_frame(0);
}
BENCHMARK(BM_CacheTouch)->Arg(100)->Arg(10000)->Arg(100000);

void BM_CacheTrimWalk(benchmark::State& state) {
  zelko::pCache cache;
  cache.setBudget(0);
  std::vector<std::unique_ptr<bench_item>> items(static_cast<size_t>(state.range(0)));
  for (auto& i : items) {
    i = std::make_unique<bench_item>();
    i->setCacheSize(1024);
    i->attachCache(&cache);
  }
  set_frame(1000);  // every member expired
  for (auto _ : state) cache.trim();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  items.clear();
  set_frame(0);
}
BENCHMARK(BM_CacheTrimWalk)->Arg(100)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
