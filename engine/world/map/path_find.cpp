// The scene's path search: cells of 16 pixels, eight neighbours, a pool of
// 1000 search nodes, then the waypoints a straight walk can skip are dropped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/log.h"
#include "world/map/scene.h"
#include "world/map/stlastar.h"

namespace zelko::world {

// The cell grid as the search reads it: a blocked byte per cell, with every
// cell outside the grid blocked. Taken once per query, so that the search's
// many neighbour tests are a bounds check and a byte read.
struct grid_view {
  const uint8_t* cells = nullptr;
  size_t count = 0;
  int width = 0, height = 0;

  explicit grid_view(pScene* scene)
      : cells(scene->blockedCells().data()),
        count(scene->blockedCells().size()),
        width(static_cast<int>(scene->get_grid_width())),
        height(static_cast<int>(scene->get_grid_height())) {}
  bool blocked(int column, int row) const {
    // One unsigned comparison per axis: a negative column or row wraps to a
    // large value and fails it too.
    if ((static_cast<unsigned>(column) >= static_cast<unsigned>(width)) |
        (static_cast<unsigned>(row) >= static_cast<unsigned>(height))) {
      return true;
    }
    size_t index = static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(width);
    return index >= count || cells[index] != 0;
  }
};

struct GridNode {
  const grid_view* grid = nullptr;
  int x = 0, y = 0;

  float GoalDistanceEstimate(const GridNode& goal) const {
    return static_cast<float>((std::abs(x - goal.x) + std::abs(y - goal.y)) * 14);
  }
  bool IsGoal(const GridNode& goal) const { return IsSameState(goal); }
  bool IsSameState(const GridNode& o) const { return x == o.x && y == o.y; }
  size_t Hash() const {
    return static_cast<size_t>(static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u);
  }
  float GetCost(const GridNode& s) const {
    if (grid->blocked(s.x, s.y)) return 65535;
    return (s.x == x) | (s.y == y) ? 10.0f : 14.0f;
  }
  void GetSuccessors(AStarSearch<GridNode>* search, const GridNode* parent) const {
    static const int offsets[8][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    // A search starts with no parent: then no cell is excluded.
    const int px = parent ? parent->x : INT32_MIN, py = parent ? parent->y : INT32_MIN;
    for (const auto& o : offsets) {
      int nx = x + o[0], ny = y + o[1];
      // Bounded by the map's sides: no neighbour outside it, none wrapped
      // into the row before or after.
      if (grid->blocked(nx, ny) | ((nx == px) & (ny == py))) continue;
      search->AddSuccessor(GridNode{grid, nx, ny});
    }
  }
};

namespace {

// Whether any pixel step t in [lo + 1, hi] of a straight line meets a
// blocked cell. At step t the line is at u = (int)(base + slope * (t - lo))
// across; the cell is (u / 16, t / 16) when t runs along the rows, else
// (t / 16, u / 16). u only grows (or only falls) with t, by at most about
// one pixel a step (|slope| < 1), so within one 16-pixel band of t the line
// meets the cell of the band's first step and that of its last, which are
// the same or neighbours: testing those two tests every cell the
// pixel-by-pixel walk would.
template <bool AlongRows>
bool sweep_blocked(const grid_view& grid, float lo, float hi, float base, float slope) {
  auto u_at = [&](int t) { return static_cast<int>(base + slope * (static_cast<float>(t) - lo)); };
  auto cell_blocked = [&](int t, int u) { return AlongRows ? grid.blocked(u / 16, t / 16) : grid.blocked(t / 16, u / 16); };
  const int last = static_cast<int>(std::floor(hi));
  int t = static_cast<int>(lo + 1);
  while (t <= last) {
    // Below zero, t / 16 rounds toward zero: band 0 reaches from -15 to 15,
    // so those few steps are walked one by one.
    if (t < 0) {
      if (cell_blocked(t, u_at(t))) return true;
      ++t;
      continue;
    }
    int end = std::min(t | 15, last);
    int u0 = u_at(t), u1 = u_at(end);
    if (cell_blocked(t, u0)) return true;
    int c0 = u0 / 16, c1 = u1 / 16;
    if (c1 != c0) {
      if (c1 - c0 == 1 || c0 - c1 == 1) {
        if (cell_blocked(end, u1)) return true;
      } else {
        // Rounding made the line jump a whole cell: walk the band.
        for (int s = t + 1; s <= end; ++s) {
          if (cell_blocked(s, u_at(s))) return true;
        }
      }
    }
    t = end + 1;
  }
  return false;
}

// Whether the straight line from a to b crosses a blocked cell (the end
// points' own cells are not tested): a pixel step along the longer axis.
bool line_blocked(const grid_view& grid, pPoint a, pPoint b) {
  int dxi = static_cast<int>(b.x - a.x), dyi = static_cast<int>(b.y - a.y);
  if (std::abs(dxi) < std::abs(dyi)) {
    float base = a.y < b.y ? a.x : b.x;
    return sweep_blocked<true>(grid, std::min(a.y, b.y), std::max(a.y, b.y), base,
                               static_cast<float>(dxi) / static_cast<float>(dyi));
  }
  if (dxi == 0) return false;
  float base = a.x < b.x ? a.y : b.y;
  return sweep_blocked<false>(grid, std::min(a.x, b.x), std::max(a.x, b.x), base,
                              static_cast<float>(dyi) / static_cast<float>(dxi));
}

std::vector<pPoint> smooth(const grid_view& grid, const std::vector<pPoint>& p) {
  size_t n = p.size();
  std::vector<pPoint> out{p[0]};
  size_t a = 0, v = 1, j = 2;
  for (;;) {
    while (j < n && !line_blocked(grid, p[a], p[j])) v = j++;
    out.push_back(p[v]);
    if (v + 2 < n) {
      a = v;
      v = a + 1;
      j = a + 2;
      continue;
    }
    break;
  }
  for (size_t i = v + 1; i < n; ++i) out.push_back(p[i]);
  return out;
}

}  // namespace

pPtr<map_path> pScene::findPath(int sx, int sy, int ex, int ey) {
  pPtr<map_path> path(new map_path());
  int sc = sx / 16, sr = sy / 16, ec = ex / 16, er = ey / 16;
  int gw = static_cast<int>(get_grid_width()), gh = static_cast<int>(get_grid_height());
  if (!(sx > -16 && sy > -16 && ex > -16 && ey > -16 && sc <= gw && sr <= gh && ec <= gw && er <= gh)) {
    return path;
  }
  if (cellBlocked(sc, sr)) {
    path->add(static_cast<float>(sx), static_cast<float>(sy));
    path->add(static_cast<float>(ex), static_cast<float>(ey));
    return path;
  }
  int gc = ec, gr = er;
  if (cellBlocked(ec, er)) {
    bool found = false;
    for (int i = 0; i < 10 && !found; ++i) {
      const int candidates[6][2] = {{ec - i, er}, {ec, er - i}, {ec + i, er}, {ec, er + i}, {ec + i, er + i}, {ec - i, er - i}};
      for (const auto& c : candidates) {
        if (!cellBlocked(c[0], c[1])) {
          gc = c[0];
          gr = c[1];
          found = true;
          break;
        }
      }
    }
    if (!found) {
      path->add(static_cast<float>(sc * 16), static_cast<float>(sr * 16));
      path->add(static_cast<float>(ec * 16), static_cast<float>(er * 16));
      return path;
    }
  }
  int start_region = cellRegion(sc, sr);
  if (cellRegion(gc, gr) != start_region) {
    bool found = false;
    for (int i = 1; i <= 9 && !found; ++i) {
      for (int dx = -i; dx <= i && !found; dx += 2) {
        for (int dy = -i; dy <= i && !found; dy += 2) {
          int c = gc + dx, r = gr + dy;
          if (c < 0 || r < 0 || c >= gw || r >= gh || cellRegion(c, r) != start_region) continue;
          gc = c;
          gr = r;
          found = true;
        }
      }
    }
    if (!found) {
      console_print("adjust failed\n");
      return path;
    }
  }

  grid_view grid(this);
  AStarSearch<GridNode> search(1000);
  if (!search.SetStartAndGoalStates(GridNode{&grid, sc, sr}, GridNode{&grid, gc, gr})) return path;
  int state;
  do {
    state = search.SearchStep();
  } while (state == SEARCH_STATE_SEARCHING);
  if (state != SEARCH_STATE_SUCCEEDED) {
    console_print("search failed: [%d/%d][%d],[%d/%d][%d]\n", sc, sr, start_region, gc, gr, cellRegion(gc, gr));
    return path;
  }
  std::vector<pPoint> points;
  for (const GridNode& n : search.Solution()) {
    points.push_back({static_cast<float>(n.x * 16 + 8), static_cast<float>(n.y * 16 + 8)});
  }
  points[0] = {static_cast<float>(sx), static_cast<float>(sy)};
  if (points.size() >= 3) points = smooth(grid, points);
  for (const pPoint& p : points) {
    path->add(static_cast<float>(static_cast<int>(p.x)), static_cast<float>(static_cast<int>(p.y)));
  }
  return path;
}

}  // namespace zelko::world
