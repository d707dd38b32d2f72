// The scene's path search on small grids: every path found is checked for
// its end points, for segments that cross no blocked cell and for staying
// inside the map; then the special answers (same cell, blocked start, end
// inside a wall, corridors, out-of-range starts, unreachable goals), a wall
// only the closed list gets around, and a grid where wrapping into the next
// row would be a shortcut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "map_fixture.h"
#include "walled_map.h"
#include "world/map/path_grid.h"
#include "world/map/scene.h"

namespace zelko::world {
namespace {

using test::make_scene;
using test::open_rows;

// Whether the straight walk from a to b stays in free cells (sampled every
// pixel, independently of the engine's line test).
bool walk_is_clear(pScene* s, pPoint a, pPoint b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  int n = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))) + 1;
  for (int i = 0; i <= n; ++i) {
    float x = a.x + dx * static_cast<float>(i) / static_cast<float>(n);
    float y = a.y + dy * static_cast<float>(i) / static_cast<float>(n);
    int c = static_cast<int>(std::floor(x / 16)), r = static_cast<int>(std::floor(y / 16));
    // Corner touches between two diagonal cells are allowed (the search cuts corners).
    if (s->cellBlocked(c, r)) {
      bool on_corner = std::fmod(x, 16.0f) == 0 || std::fmod(y, 16.0f) == 0;
      if (!on_corner) return false;
    }
  }
  return true;
}

void expect_valid(pScene* s, const map_path& p, pPoint start, pPoint end_cell_centre) {
  ASSERT_GE(p.points.size(), 2u);
  EXPECT_EQ(p.points.front().x, start.x);
  EXPECT_EQ(p.points.front().y, start.y);
  EXPECT_EQ(p.points.back().x, end_cell_centre.x);
  EXPECT_EQ(p.points.back().y, end_cell_centre.y);
  for (size_t i = 0; i < p.points.size(); ++i) {
    EXPECT_GE(p.points[i].x, 0);
    EXPECT_GE(p.points[i].y, 0);
    EXPECT_LT(p.points[i].x, s->getWidth());
    EXPECT_LT(p.points[i].y, s->getHeight());
    if (i + 1 < p.points.size()) {
      EXPECT_TRUE(walk_is_clear(s, p.points[i], p.points[i + 1])) << "segment " << i;
    }
  }
}

TEST(PathFindTest, SpecialAnswers) {
  pPtr<pScene> s = make_scene({"0000000000", "0000011100", "0000011100", "0000011100", "0000000000"});
  // Same free cell: only the exact start.
  auto same = s->findPath(20, 20, 25, 27);
  ASSERT_EQ(same->points.size(), 1u);
  EXPECT_EQ(same->points[0].x, 20);
  EXPECT_EQ(same->points[0].y, 20);
  // Blocked start: the two given points.
  auto blocked = s->findPath(90, 30, 5, 5);
  ASSERT_EQ(blocked->points.size(), 2u);
  EXPECT_EQ(blocked->points[1].x, 5);
  // End 24 pixels inside the wall: its nearest free cell, two cells to the left.
  auto wall = s->findPath(8, 40, 5 * 16 + 24, 40);
  ASSERT_GE(wall->points.size(), 2u);
  EXPECT_EQ(wall->points.back().x, 4 * 16 + 8);
  EXPECT_EQ(wall->points.back().y, 2 * 16 + 8);
  // A straight corridor keeps only the start and the end cell's centre.
  auto corridor = s->findPath(3, 70, 150, 70);
  ASSERT_EQ(corridor->points.size(), 2u);
  EXPECT_EQ(corridor->points[1].x, 9 * 16 + 8);
  EXPECT_EQ(corridor->points[1].y, 4 * 16 + 8);
  // sx = -15 lies in cell 0; -16 is outside.
  EXPECT_FALSE(s->findPath(-15, 8, 100, 8)->points.empty());
  EXPECT_TRUE(s->findPath(-16, 8, 100, 8)->points.empty());
  EXPECT_TRUE(s->findPath(8, 8, 100, 16 * 6 + 1)->points.empty());
}

TEST(PathFindTest, PathsAroundAWallAreValid) {
  pPtr<pScene> s = make_scene({"0000000000", "0000100000", "0000100000", "0000100000", "0000100000", "0000000000"});
  auto p = s->findPath(10, 40, 140, 40);
  expect_valid(s.get(), *p, {10, 40}, {8 * 16 + 8, 2 * 16 + 8});
}

TEST(PathFindTest, AWallOnAnOpenGridIsWalkedAroundWithinThePool) {
  // A long wall across a wide open grid: without the closed list, cells
  // are opened again and again until the 1000-node pool runs dry.
  std::vector<std::string> rows = open_rows(60, 40);
  for (int r = 2; r < 38; ++r) rows[static_cast<size_t>(r)][30] = '1';
  pPtr<pScene> s = make_scene(rows);
  testing::internal::CaptureStdout();
  auto p = s->findPath(10 * 16 + 8, 20 * 16 + 8, 50 * 16 + 8, 20 * 16 + 8);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  expect_valid(s.get(), *p, {10 * 16 + 8, 20 * 16 + 8}, {50 * 16 + 8, 20 * 16 + 8});
}

TEST(PathFindTest, NeighboursNeverWrapIntoTheNextRow) {
  // The right edge of row 0 is next to the left edge of row 1 in memory:
  // the only real way from (4,0) to (0,1) is around the wall at the bottom.
  pPtr<pScene> s = make_scene({"00001", "01111", "00000"});
  auto p = s->findPath(4 * 16 - 8, 8, 8, 16 + 8);
  ASSERT_FALSE(p->points.empty());
  for (const pPoint& q : p->points) {
    EXPECT_GE(q.x, 0);
    EXPECT_LT(q.x, s->getWidth());
  }
  EXPECT_GT(p->points.size(), 2u);
}

TEST(PathFindTest, AnUnreachableGoalFails) {
  pPtr<pScene> s = make_scene({"00100", "00100", "00100"});
  testing::internal::CaptureStdout();
  auto p = s->findPath(8, 8, 4 * 16 + 8, 8);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(p->points.empty());
  EXPECT_EQ(out, "search failed: [0/0][0],[4/0][0]\n");
}

// The smoothing's line test walks a line in 16-pixel bands; a walk pixel by
// pixel along the longer axis must give the same answer for every line:
// random lines over the walled map (and past its sides), steep and flat,
// from negative starts, and lines along the axes and diagonals.
bool line_blocked_pixel_by_pixel(const grid_view& grid, pPoint a, pPoint b) {
  int dxi = static_cast<int>(b.x - a.x), dyi = static_cast<int>(b.y - a.y);
  if (std::abs(dxi) < std::abs(dyi)) {
    float lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    float bx = a.y < b.y ? a.x : b.x;
    float slope = static_cast<float>(dxi) / static_cast<float>(dyi);
    for (int t = static_cast<int>(lo + 1); static_cast<float>(t) <= hi; ++t) {
      int x = static_cast<int>(bx + slope * (static_cast<float>(t) - lo));
      if (grid.blocked(x / 16, t / 16)) return true;
    }
    return false;
  }
  if (dxi == 0) return false;
  float lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
  float by = a.x < b.x ? a.y : b.y;
  float slope = static_cast<float>(dyi) / static_cast<float>(dxi);
  for (int t = static_cast<int>(lo + 1); static_cast<float>(t) <= hi; ++t) {
    int y = static_cast<int>(by + slope * (static_cast<float>(t) - lo));
    if (grid.blocked(t / 16, y / 16)) return true;
  }
  return false;
}

TEST(PathFindTest, TheLineTestAgreesWithAPixelWalk) {
  std::vector<std::string> rows = test::walled_map_rows();
  const int side = static_cast<int>(rows.size());
  std::vector<uint8_t> cells(static_cast<size_t>(side) * static_cast<size_t>(side));
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) cells[static_cast<size_t>(r * side + c)] = rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '1';
  }
  grid_view grid(cells.data(), cells.size(), side, side);
  uint32_t h = 77;
  auto rnd = [&h](int n) { return static_cast<int>((h = h * 1664525u + 1013904223u) >> 8) % n; };
  int blocked = 0, clear = 0;
  for (int i = 0; i < 40000; ++i) {
    pPoint a, b;
    switch (i % 4) {
      case 0:  // anywhere, a few cells long: mostly clear
        a = {static_cast<float>(rnd(side * 16)), static_cast<float>(rnd(side * 16))};
        b = {a.x + static_cast<float>(rnd(401) - 200), a.y + static_cast<float>(rnd(401) - 200)};
        break;
      case 1:  // long lines, slopes near one included
        a = {static_cast<float>(rnd(side * 16)), static_cast<float>(rnd(side * 16))};
        b = {static_cast<float>(rnd(side * 16)), a.y + (b.x - a.x) * (i % 8 == 1 ? 1.0f : 0.999f) + static_cast<float>(rnd(3) - 1)};
        b.y = static_cast<float>(static_cast<int>(b.y));
        break;
      case 2:  // from just outside the top left (starts down to -15)
        a = {static_cast<float>(rnd(40) - 15), static_cast<float>(rnd(40) - 15)};
        b = {static_cast<float>(rnd(600)), static_cast<float>(rnd(600))};
        break;
      default:  // along the axes and diagonals, past the far sides
        a = {static_cast<float>(rnd(side * 16 + 64)), static_cast<float>(rnd(side * 16 + 64))};
        b = a;
        (i % 3 == 0 ? b.x : b.y) += static_cast<float>(rnd(1001) - 500);
        if (i % 5 == 0) b.x = a.x + (b.y - a.y);
        break;
    }
    bool want = line_blocked_pixel_by_pixel(grid, a, b);
    ASSERT_EQ(line_blocked(grid, a, b), want) << "(" << a.x << "," << a.y << ") to (" << b.x << "," << b.y << ")";
    (want ? blocked : clear) += 1;
  }
  // Both answers were met often.
  EXPECT_GT(blocked, 5000);
  EXPECT_GT(clear, 5000);
}

TEST(PathFindTest, ANewGridIsWhatTheNextSearchReads) {
  // The search reads a copy of the cells' blocked bits: a grid applied
  // later (a wall across the middle) is what the next query walks around.
  pPtr<pScene> s = make_scene(open_rows(12, 8));
  auto open = s->findPath(8, 4 * 16 + 8, 11 * 16 + 8, 4 * 16 + 8);
  ASSERT_EQ(open->points.size(), 2u);
  std::vector<std::string> walled = open_rows(12, 8);
  for (int r = 0; r < 7; ++r) walled[static_cast<size_t>(r)][6] = '1';
  std::string f = test::grid_file(walled);
  ASSERT_TRUE(s->applyGridFile(reinterpret_cast<const uint8_t*>(f.data()), f.size()));
  auto around = s->findPath(8, 4 * 16 + 8, 11 * 16 + 8, 4 * 16 + 8);
  expect_valid(s.get(), *around, {8, 4 * 16 + 8}, {11 * 16 + 8, 4 * 16 + 8});
  EXPECT_GT(around->points.size(), 2u);
}

TEST(PathFindTest, ThePathReadsBackAndRefusesBadIndexes) {
  pPtr<map_path> p(new map_path());
  p->add(1, 2);
  p->add(3, 4);
  EXPECT_EQ(p->size(), 2);
  EXPECT_EQ(p->getX(1), 3);
  EXPECT_EQ(p->getY(0), 2);
  EXPECT_THROW(p->getX(2), std::out_of_range);
  EXPECT_THROW(p->getY(-1), std::out_of_range);
}

}  // namespace
}  // namespace zelko::world
