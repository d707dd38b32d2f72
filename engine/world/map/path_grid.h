// The cell grid as the path search reads it, and the straight-line test
// the smoothing of a found path uses.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "world/map/scene.h"

namespace zelko::world {

// The cell grid as the search reads it: a blocked byte per cell, with every
// cell outside the grid blocked. Taken once per query, so that the search's
// many neighbour tests are a bounds check and a byte read.
struct grid_view {
  const uint8_t* cells = nullptr;
  size_t count = 0;
  int width = 0, height = 0;

  grid_view(const uint8_t* blocked_cells, size_t cell_count, int grid_width, int grid_height)
      : cells(blocked_cells), count(cell_count), width(grid_width), height(grid_height) {}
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

// Whether any pixel step t in [lo + 1, hi] of a straight line meets a
// blocked cell. At step t the line is at u = (int)(base + slope * (t - lo))
// across; the cell is (u / 16, t / 16) when t runs along the rows, else
// (t / 16, u / 16). u only grows (or only falls) with t, by at most about
// one pixel a step (|slope| < 1), so within one 16-pixel band of t the line
// meets the cell of the band's first step and that of its last, which are
// the same or neighbours: testing those two tests every cell the
// pixel-by-pixel walk would.
template <bool AlongRows>
inline bool sweep_blocked(const grid_view& grid, float lo, float hi, float base, float slope) {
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
inline bool line_blocked(const grid_view& grid, pPoint a, pPoint b) {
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

}  // namespace zelko::world
