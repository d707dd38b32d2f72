// Path finding and a busy map frame.
//
// BM_FindPath runs the scene's findPath for a fixed list of queries on a
// generated 512 x 512-cell map with walls; BM_TextbookAStar runs a plain A*
// written here (binary heap with lazy deletion, octile distance, closed set
// as a flag array) on the same grid and queries, as a yardstick. Both report
// queries per second. (findPath's 1000-node pool bounds each search, so on
// long queries it gives up where the textbook search goes on: compare the
// found counts too.)
//
// BM_SceneFrame200 is one logic step and render pass of a map scene with
// 200 characters walking A* paths: the scene's update (actions, painter's
// sort, controller), the transform pass and the render pass into the queue.
// No GL: blocks are not created (no render server), so this measures the
// scene's own work per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include "composed_main.h"
#include "foundation/log.h"
#include "world/map/action.h"
#include "world/map/armature_char.h"
#include "world/map/scene.h"
#include "world/render_queue.h"

namespace {

using namespace zelko;
using namespace zelko::world;

constexpr int kSide = 512;

// Walls: every 32nd column and row is a wall with a gap every 64 cells,
// plus scattered single blocks.
std::vector<std::string> make_rows() {
  std::vector<std::string> rows(kSide, std::string(kSide, '0'));
  uint32_t h = 12345;
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      bool wall = (c % 32 == 16 && (r % 64) > 6) || (r % 32 == 16 && (c % 64) > 6);
      h = h * 1664525u + 1013904223u;
      if (wall || (h >> 24) < 8) rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = '1';
    }
  }
  return rows;
}

std::string grid_file(const std::vector<std::string>& rows) {
  std::string out("0.4B");
  auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  put(static_cast<uint32_t>(rows[0].size()));
  put(static_cast<uint32_t>(rows.size()));
  for (const auto& r : rows) out += r;
  return out;
}

pPtr<pScene> make_scene(const std::vector<std::string>& rows) {
  pPtr<pScene> s(new pScene());
  std::string f = grid_file(rows);
  s->applyGridFile(reinterpret_cast<const uint8_t*>(f.data()), f.size());
  s->rebuildController();
  return s;
}

struct query {
  int sx, sy, ex, ey;
};

// Free start and end cells 10 to 40 columns apart.
std::vector<query> make_queries(const std::vector<std::string>& rows) {
  std::vector<query> out;
  uint32_t h = 777;
  auto next = [&h] { return h = h * 1664525u + 1013904223u; };
  while (out.size() < 64) {
    int sc = static_cast<int>(next() >> 8) % kSide, sr = static_cast<int>(next() >> 8) % kSide;
    int dc = static_cast<int>(next() >> 8) % 31 + 10, dr = static_cast<int>(next() >> 8) % 31 - 15;
    int ec = sc + dc, er = sr + dr;
    if (ec >= kSide || er < 0 || er >= kSide) continue;
    if (rows[static_cast<size_t>(sr)][static_cast<size_t>(sc)] == '1' ||
        rows[static_cast<size_t>(er)][static_cast<size_t>(ec)] == '1') {
      continue;
    }
    out.push_back({sc * 16 + 8, sr * 16 + 8, ec * 16 + 8, er * 16 + 8});
  }
  return out;
}

// The yardstick: A* with a binary heap and octile distance, 8 neighbours,
// the same corner cutting as the engine's search.
class textbook_astar {
 public:
  explicit textbook_astar(const std::vector<std::string>& rows)
      : w_(static_cast<int>(rows[0].size())), h_(static_cast<int>(rows.size())) {
    blocked_.resize(static_cast<size_t>(w_ * h_));
    for (int r = 0; r < h_; ++r)
      for (int c = 0; c < w_; ++c) blocked_[static_cast<size_t>(r * w_ + c)] = rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '1';
    g_.resize(blocked_.size());
    closed_.resize(blocked_.size());
  }

  bool find(int sc, int sr, int ec, int er) {
    std::fill(g_.begin(), g_.end(), 1e30f);
    std::fill(closed_.begin(), closed_.end(), 0);
    using item = std::pair<float, int>;
    std::priority_queue<item, std::vector<item>, std::greater<>> open;
    auto octile = [&](int c, int r) {
      float dx = static_cast<float>(std::abs(c - ec)), dy = static_cast<float>(std::abs(r - er));
      return 10 * (dx + dy) + (14 - 20) * std::min(dx, dy);
    };
    int start = sr * w_ + sc, goal = er * w_ + ec;
    g_[static_cast<size_t>(start)] = 0;
    open.push({octile(sc, sr), start});
    static const int d[8][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    while (!open.empty()) {
      int n = open.top().second;
      open.pop();
      if (closed_[static_cast<size_t>(n)]) continue;
      if (n == goal) return true;
      closed_[static_cast<size_t>(n)] = 1;
      int c = n % w_, r = n / w_;
      for (const auto& o : d) {
        int nc = c + o[0], nr = r + o[1];
        if (nc < 0 || nr < 0 || nc >= w_ || nr >= h_) continue;
        int m = nr * w_ + nc;
        if (blocked_[static_cast<size_t>(m)] || closed_[static_cast<size_t>(m)]) continue;
        float g = g_[static_cast<size_t>(n)] + (o[0] && o[1] ? 14.0f : 10.0f);
        if (g < g_[static_cast<size_t>(m)]) {
          g_[static_cast<size_t>(m)] = g;
          open.push({g + octile(nc, nr), m});
        }
      }
    }
    return false;
  }

 private:
  int w_, h_;
  std::vector<char> blocked_;
  std::vector<float> g_;
  std::vector<char> closed_;
};

struct shared_map {
  std::vector<std::string> rows = make_rows();
  std::vector<query> queries = make_queries(rows);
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
    for (const query& q : m.queries) {
      pPtr<map_path> p = m.scene->findPath(q.sx, q.sy, q.ex, q.ey);
      found += p->size() > 0;
    }
  }
  state.counters["queries_per_s"] =
      benchmark::Counter(static_cast<double>(m.queries.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations()) /
                            static_cast<double>(m.queries.size());
}
BENCHMARK(BM_FindPath)->Unit(benchmark::kMicrosecond);

void BM_TextbookAStar(benchmark::State& state) {
  shared_map& m = map();
  textbook_astar astar(m.rows);
  int64_t found = 0;
  for (auto _ : state) {
    for (const query& q : m.queries) found += astar.find(q.sx / 16, q.sy / 16, q.ex / 16, q.ey / 16);
  }
  state.counters["queries_per_s"] =
      benchmark::Counter(static_cast<double>(m.queries.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations()) /
                            static_cast<double>(m.queries.size());
}
BENCHMARK(BM_TextbookAStar)->Unit(benchmark::kMicrosecond);

void BM_SceneFrame200(benchmark::State& state) {
  std::vector<std::string> rows = make_rows();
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
