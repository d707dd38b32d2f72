// The scene's path search on small grids: every path found is checked for
// its end points, for segments that cross no blocked cell and for staying
// inside the map; then the special answers (same cell, blocked start, end
// inside a wall, corridors, out-of-range starts, unreachable goals), a wall
// only the closed list gets around, and a grid where wrapping into the next
// row would be a shortcut.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "map_fixture.h"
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
