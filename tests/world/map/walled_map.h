// A generated 512 x 512-cell map with walls, shared by the path tests and
// the path-finding benchmark: every 32nd column and row (offset 16) is a
// wall with a gap every 64 cells, plus scattered single blocked cells. Rows
// of text, "1" blocked, and a fixed list of queries between free cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelko::world::test {

constexpr int walled_map_side = 512;

inline std::vector<std::string> walled_map_rows() {
  const int side = walled_map_side;
  std::vector<std::string> rows(side, std::string(side, '0'));
  uint32_t h = 12345;
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      bool wall = (c % 32 == 16 && (r % 64) > 6) || (r % 32 == 16 && (c % 64) > 6);
      h = h * 1664525u + 1013904223u;
      if (wall || (h >> 24) < 8) rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = '1';
    }
  }
  return rows;
}

struct path_query {
  int sx, sy, ex, ey;  // map pixels, cell centres
};

// count queries from free cells to free cells lying min_dx to
// min_dx + spread_dx columns to the right and up to spread_dy rows above or
// below (a fixed pseudo-random sequence from seed).
inline std::vector<path_query> walled_map_queries(const std::vector<std::string>& rows, size_t count,
                                                   uint32_t seed = 777, int min_dx = 10, int spread_dx = 31,
                                                   int spread_dy = 15) {
  const int side = static_cast<int>(rows.size());
  std::vector<path_query> out;
  uint32_t h = seed;
  auto next = [&h] { return h = h * 1664525u + 1013904223u; };
  auto blocked = [&rows](int c, int r) { return rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '1'; };
  while (out.size() < count) {
    int sc = static_cast<int>(next() >> 8) % side, sr = static_cast<int>(next() >> 8) % side;
    int dc = static_cast<int>(next() >> 8) % spread_dx + min_dx;
    int dr = static_cast<int>(next() >> 8) % (2 * spread_dy + 1) - spread_dy;
    int ec = sc + dc, er = sr + dr;
    if (ec >= side || er < 0 || er >= side || blocked(sc, sr) || blocked(ec, er)) continue;
    out.push_back({sc * 16 + 8, sr * 16 + 8, ec * 16 + 8, er * 16 + 8});
  }
  return out;
}

}  // namespace zelko::world::test
