// The scene's path search: cells of 16 pixels, eight neighbours, a pool of
// 1000 search nodes, then the waypoints a straight walk can skip are dropped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/log.h"
#include "world/map/path_grid.h"
#include "world/map/scene.h"
#include "world/map/stlastar.h"

namespace zelko::world {

struct GridNode {
  const grid_view* grid = nullptr;
  int x = 0, y = 0;

  float GoalDistanceEstimate(const GridNode& goal) const {
    // Manhattan distance in cells times 14, the diagonal step's cost: a goal 3 columns and 2 rows
    // away gives (3 + 2) × 14 = 70.
    return static_cast<float>((std::abs(x - goal.x) + std::abs(y - goal.y)) * 14);
  }
  bool IsGoal(const GridNode& goal) const { return IsSameState(goal); }
  bool IsSameState(const GridNode& o) const { return x == o.x && y == o.y; }
  size_t Hash() const {
    return static_cast<size_t>(static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u);
  }
  float GetCost(const GridNode& s) const {
    if (grid->blocked(s.x, s.y)) return 65535;
    // A step that keeps the column or the row costs 10 and a diagonal one costs 14; a blocked
    // target cell costs 65535.
    return (s.x == x) | (s.y == y) ? 10.0f : 14.0f;
  }
  void GetSuccessors(AStarSearch<GridNode>* search, const GridNode* parent) const {
    // Successors are added in this order: the four diagonals first, then the four straight steps.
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

std::vector<pPoint> smooth(const grid_view& grid, const std::vector<pPoint>& p) {
  size_t n = p.size();
  // a is the anchor, v the last point seen in a straight line from it, and j the probe. Needs at
  // least three points, since p[0] and a first probe at index 2 are read without a size test.
  std::vector<pPoint> out{p[0]};
  size_t a = 0, v = 1, j = 2;
  for (;;) {
    while (j < n && !line_blocked(grid, p[a], p[j])) v = j++;
    out.push_back(p[v]);
    // With at least two points after v, v becomes the new anchor; when p[v] sees nothing past p[v
    // + 1], that next point is kept as it is.
    if (v + 2 < n) {
      a = v;
      v = a + 1;
      j = a + 2;
      continue;
    }
    break;
  }
  // Here v is n − 2 or n − 1, so the last point ends up in the output exactly once.
  for (size_t i = v + 1; i < n; ++i) out.push_back(p[i]);
  return out;
}

}  // namespace

pPtr<map_path> pScene::findPath(int sx, int sy, int ex, int ey) {
  pPtr<map_path> path(new map_path());
  // Integer division truncates toward zero, so pixels −15 to 15 all fall in cell 0; hence the
  // bound of −16 below.
  int sc = sx / 16, sr = sy / 16, ec = ex / 16, er = ey / 16;
  int gw = static_cast<int>(get_grid_width()), gh = static_cast<int>(get_grid_height());
  // A column or row equal to the grid size passes this test; cellBlocked then reports it blocked.
  if (!(sx > -16 && sy > -16 && ex > -16 && ey > -16 && sc <= gw && sr <= gh && ec <= gw && er <= gh)) {
    return path;
  }
  // A blocked start, or one just past the edge, gets a straight two-point path in the caller's
  // pixels.
  if (cellBlocked(sc, sr)) {
    path->add(static_cast<float>(sx), static_cast<float>(sy));
    path->add(static_cast<float>(ex), static_cast<float>(ey));
    return path;
  }
  int gc = ec, gr = er;
  if (cellBlocked(ec, er)) {
    bool found = false;
    // Rings at distance i are tried left, up, right, down, then the two diagonals; i = 0 only
    // retests the goal. The first open cell wins: with the goal blocked and its left neighbour
    // open, the goal moves one column left.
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
      // With no open cell within nine, the path joins the two cells' top-left corners, not their
      // centres.
      path->add(static_cast<float>(sc * 16), static_cast<float>(sr * 16));
      path->add(static_cast<float>(ec * 16), static_cast<float>(er * 16));
      return path;
    }
  }
  int start_region = cellRegion(sc, sr);
  if (cellRegion(gc, gr) != start_region) {
    bool found = false;
    // Squares of half-width i, stepped by 2 with columns outermost: i = 1 tries the four diagonal
    // neighbours, i = 2 the goal itself and the eight cells two away. The first in-grid cell in
    // the start's region wins.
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
    // Cell centres: column 3 becomes pixel 56.
    points.push_back({static_cast<float>(n.x * 16 + 8), static_cast<float>(n.y * 16 + 8)});
  }
  // The first waypoint is the caller's exact start; the last stays the goal cell's centre.
  points[0] = {static_cast<float>(sx), static_cast<float>(sy)};
  // Two points leave nothing to drop.
  if (points.size() >= 3) points = smooth(grid, points);
  for (const pPoint& p : points) {
    // Coordinates are truncated toward zero to whole pixels.
    path->add(static_cast<float>(static_cast<int>(p.x)), static_cast<float>(static_cast<int>(p.y)));
  }
  return path;
}

}  // namespace zelko::world
