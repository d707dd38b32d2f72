// Path finding and a busy map frame.
//
// BM_FindPath runs the scene's findPath for a fixed list of queries on the
// generated 512 x 512-cell walled map (tests/world/map/walled_map.h);
// BM_TextbookAStar runs a plain A* written here on the same grid and
// queries, as a like-for-like yardstick: binary heap with lazy deletion,
// octile distance, 8 neighbours, and generation-stamped per-cell arrays, so
// that no query clears the 512 x 512 arrays. Both report queries per second
// and the share of queries answered, on two query lists: /0 the generated
// queries, some of which lead into closed rooms (the textbook search then
// visits the whole reachable part of the map before it gives up, findPath
// stops when its 1000-node pool runs dry), and /1 queries whose goal is
// reachable, where both searches do the same job.
//
// The machine's speed drifts from one benchmark to the next, so compare the
// two searches within one run with their repetitions interleaved, on one
// core:
//   taskset -c 1 build/bench/map_bench --benchmark_filter='FindPath|Textbook'
//     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
//
// BM_SceneFrame200 is one logic step and render pass of a map scene with
// 200 characters walking A* paths: the scene's update (actions, painter's
// sort, controller), the transform pass and the render pass into the queue.
// No GL: blocks are not created (no render server), so this measures the
// scene's own work per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "composed_main.h"
#include "foundation/log.h"
#include "world/map/action.h"
#include "world/map/armature_char.h"
#include "world/map/scene.h"
#include "world/render_queue.h"
#include "../tests/world/map/map_fixture.h"
#include "../tests/world/map/walled_map.h"

namespace {

using namespace zelko;
using namespace zelko::world;

using world::test::make_scene;
using world::test::path_query;

// The yardstick: A* with a binary heap (lazy deletion) and octile distance,
// 8 neighbours, the same corner cutting as the engine's search. Per-cell g
// and closed marks count as set only when their stamp is the current
// query's, so a query costs what it visits, not the map's size.
class textbook_astar {
 public:
  explicit textbook_astar(const std::vector<std::string>& rows)
      : w_(static_cast<int>(rows[0].size())), h_(static_cast<int>(rows.size())) {
    blocked_.resize(static_cast<size_t>(w_ * h_));
    for (int r = 0; r < h_; ++r)
      for (int c = 0; c < w_; ++c) blocked_[static_cast<size_t>(r * w_ + c)] = rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '1';
    g_.resize(blocked_.size());
    stamp_.resize(blocked_.size());
  }

  bool find(int sc, int sr, int ec, int er) {
    // Stamps 2k mark "seen with g" and 2k+1 "closed" for query k.
    generation_ += 2;
    if (generation_ < 2) {
      std::fill(stamp_.begin(), stamp_.end(), 0u);
      generation_ = 2;
    }
    const uint32_t seen = generation_, closed = generation_ + 1;
    open_.clear();
    auto octile = [&](int c, int r) {
      float dx = static_cast<float>(std::abs(c - ec)), dy = static_cast<float>(std::abs(r - er));
      return 10 * (dx + dy) + (14 - 20) * std::min(dx, dy);
    };
    auto push = [this](float f, int cell) {
      open_.push_back({f, cell});
      std::push_heap(open_.begin(), open_.end(), std::greater<>());
    };
    int start = sr * w_ + sc, goal = er * w_ + ec;
    g_[static_cast<size_t>(start)] = 0;
    stamp_[static_cast<size_t>(start)] = seen;
    push(octile(sc, sr), start);
    static const int d[8][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    while (!open_.empty()) {
      std::pop_heap(open_.begin(), open_.end(), std::greater<>());
      int n = open_.back().second;
      open_.pop_back();
      if (stamp_[static_cast<size_t>(n)] == closed) continue;
      if (n == goal) return true;
      stamp_[static_cast<size_t>(n)] = closed;
      int c = n % w_, r = n / w_;
      float gn = g_[static_cast<size_t>(n)];
      for (const auto& o : d) {
        int nc = c + o[0], nr = r + o[1];
        if (nc < 0 || nr < 0 || nc >= w_ || nr >= h_) continue;
        size_t m = static_cast<size_t>(nr * w_ + nc);
        if (blocked_[m] || stamp_[m] == closed) continue;
        float g = gn + (o[0] && o[1] ? 14.0f : 10.0f);
        if (stamp_[m] != seen || g < g_[m]) {
          stamp_[m] = seen;
          g_[m] = g;
          push(g + octile(nc, nr), static_cast<int>(m));
        }
      }
    }
    return false;
  }

 private:
  int w_, h_;
  std::vector<char> blocked_;
  std::vector<float> g_;
  std::vector<uint32_t> stamp_;
  uint32_t generation_ = 0;
  std::vector<std::pair<float, int>> open_;
};

// The walled map's queries whose goal can be reached at all (the map has
// closed rooms): a search for an unreachable goal measures how the search
// gives up, not how it finds paths. Reachability is a flood fill over the
// same eight neighbours the searches use.
std::vector<path_query> reachable_queries(const std::vector<std::string>& rows, size_t count) {
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  std::vector<int> label(static_cast<size_t>(w * h), -1);
  std::vector<int> stack;
  int next = 0;
  for (int start = 0; start < w * h; ++start) {
    if (label[static_cast<size_t>(start)] >= 0 || rows[static_cast<size_t>(start / w)][static_cast<size_t>(start % w)] == '1') continue;
    label[static_cast<size_t>(start)] = next;
    stack.push_back(start);
    while (!stack.empty()) {
      int n = stack.back();
      stack.pop_back();
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          int c = n % w + dx, r = n / w + dy;
          if (c < 0 || r < 0 || c >= w || r >= h || rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '1') continue;
          int m = r * w + c;
          if (label[static_cast<size_t>(m)] >= 0) continue;
          label[static_cast<size_t>(m)] = next;
          stack.push_back(m);
        }
      }
    }
    ++next;
  }
  std::vector<path_query> out;
  for (const path_query& q : world::test::walled_map_queries(rows, count * 4)) {
    size_t a = static_cast<size_t>(q.sy / 16 * w + q.sx / 16), b = static_cast<size_t>(q.ey / 16 * w + q.ex / 16);
    if (label[a] == label[b]) out.push_back(q);
    if (out.size() == count) break;
  }
  return out;
}

struct shared_map {
  std::vector<std::string> rows = world::test::walled_map_rows();
  // Argument 0: the 64 queries as generated, some into closed rooms;
  // argument 1: 64 queries whose goal is reachable.
  std::vector<path_query> queries[2] = {world::test::walled_map_queries(rows, 64), reachable_queries(rows, 64)};
  pPtr<pScene> scene = make_scene(rows);
};

shared_map& map() {
  static shared_map* m = [] {
    zelko::log_set_sink([](const char*, void*) {}, nullptr);
    return new shared_map();
  }();
  return *m;
}

void BM_FindPath(benchmark::State& state) {
  shared_map& m = map();
  int64_t found = 0;
  for (auto _ : state) {
    for (const path_query& q : m.queries[state.range(0)]) {
      pPtr<map_path> p = m.scene->findPath(q.sx, q.sy, q.ex, q.ey);
      found += p->size() > 0;
    }
  }
  state.counters["queries_per_s"] =
      benchmark::Counter(static_cast<double>(m.queries[state.range(0)].size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations()) /
                            static_cast<double>(m.queries[state.range(0)].size());
}
BENCHMARK(BM_FindPath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TextbookAStar(benchmark::State& state) {
  shared_map& m = map();
  textbook_astar astar(m.rows);
  int64_t found = 0;
  for (auto _ : state) {
    for (const path_query& q : m.queries[state.range(0)]) found += astar.find(q.sx / 16, q.sy / 16, q.ex / 16, q.ey / 16);
  }
  state.counters["queries_per_s"] =
      benchmark::Counter(static_cast<double>(m.queries[state.range(0)].size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations()) /
                            static_cast<double>(m.queries[state.range(0)].size());
}
BENCHMARK(BM_TextbookAStar)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SceneFrame200(benchmark::State& state) {
  std::vector<std::string> rows = world::test::walled_map_rows();
  rows.resize(128);
  for (auto& r : rows) r.resize(128);
  pPtr<pScene> scene = make_scene(rows);
  std::vector<pPtr<pArmatureChar>> chars;
  std::vector<pPtr<pAstarRunAction>> actions;
  uint32_t h = 99;
  auto next = [&h] { return h = h * 1664525u + 1013904223u; };
  auto free_point = [&](float* x, float* y) {
    for (;;) {
      int c = static_cast<int>(next() >> 8) % 128, r = static_cast<int>(next() >> 8) % 128;
      if (rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '0') {
        *x = static_cast<float>(c * 16 + 8);
        *y = static_cast<float>(r * 16 + 8);
        return;
      }
    }
  };
  for (int i = 0; i < 200; ++i) {
    pPtr<pArmatureChar> c(new pArmatureChar());
    c->setID(static_cast<unsigned>(i + 1));
    float x, y;
    free_point(&x, &y);
    c->setPosition(x, y);
    c->setRunSpeed(120);
    scene->addPlayer(c.get(), false);
    chars.push_back(c);
    actions.emplace_back(new pAstarRunAction());
  }
  auto restart = [&](size_t i) {
    float x, y;
    free_point(&x, &y);
    if (actions[i]->setup(chars[i].get(), scene.get(), static_cast<int>(x), static_cast<int>(y), 120, "run", 0)) {
      chars[i]->doAction(actions[i].get());
    }
  };
  for (size_t i = 0; i < chars.size(); ++i) restart(i);
  pRenderQueue queue;
  set_culling_screen(1024, 768);
  for (auto _ : state) {
    scene->update(1.0f / 30);
    pRenderContext rc;
    rc.queue = &queue;
    queue.recycle();
    queue.begin(nullptr);
    pObject::updateTransformTree(scene.get(), false);
    scene->render(&rc);
    queue.flush(nullptr);
    pObject::flushReleaseList();
    state.PauseTiming();
    for (size_t i = 0; i < chars.size(); ++i) {
      if (!chars[i]->getAction()) restart(i);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SceneFrame200)->Unit(benchmark::kMicrosecond);

}  // namespace

ZELKO_COMPOSED_BENCHMARK_MAIN()
