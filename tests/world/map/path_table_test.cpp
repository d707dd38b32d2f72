// The path search on the generated 512 x 512 walled map against a table of
// recorded answers: every query the search answered keeps exactly its
// recorded waypoints; a query recorded as failed may now be answered, and
// then its path runs from the start to the goal's cell centre.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "map_fixture.h"
#include "walled_map.h"
#include "world/map/scene.h"

namespace zelko::world {
namespace {

using test::path_query;

std::string fixture_path() {
  const char* src = std::getenv("ZELKO_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/fixtures/map/walled_paths.txt";
}

// The table's queries: the benchmark's 64, then 200 longer ones.
std::vector<path_query> table_queries(const std::vector<std::string>& rows) {
  std::vector<path_query> q = test::walled_map_queries(rows, 64);
  std::vector<path_query> longer = test::walled_map_queries(rows, 200, 4242, 40, 60, 40);
  q.insert(q.end(), longer.begin(), longer.end());
  return q;
}

std::string line_of(const path_query& q, const map_path& p) {
  std::ostringstream s;
  s << q.sx << ' ' << q.sy << ' ' << q.ex << ' ' << q.ey << " :";
  for (const pPoint& pt : p.points) s << ' ' << pt.x << ',' << pt.y;
  return s.str();
}

TEST(PathTableTest, AnsweredQueriesKeepTheirRecordedPaths) {
  log_set_sink([](const char*, void*) {}, nullptr);
  std::vector<std::string> rows = test::walled_map_rows();
  pPtr<pScene> scene = test::make_scene(rows);
  std::vector<path_query> queries = table_queries(rows);
  testing::internal::CaptureStdout();
  std::vector<std::string> got;
  std::vector<pPtr<map_path>> paths;
  for (const path_query& q : queries) {
    paths.push_back(scene->findPath(q.sx, q.sy, q.ex, q.ey));
    got.push_back(line_of(q, *paths.back()));
  }
  testing::internal::GetCapturedStdout();
  log_set_sink(nullptr, nullptr);
  std::ifstream in(fixture_path());
  ASSERT_TRUE(in) << fixture_path();
  std::vector<std::string> recorded;
  for (std::string l; std::getline(in, l);) recorded.push_back(l);
  ASSERT_EQ(recorded.size(), queries.size());
  int answered = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    bool was_answered = recorded[i].back() != ':';
    if (was_answered) {
      ++answered;
      EXPECT_EQ(got[i], recorded[i]) << "query " << i;
    } else if (!paths[i]->points.empty()) {
      const path_query& q = queries[i];
      EXPECT_EQ(paths[i]->points.front().x, q.sx) << "query " << i;
      EXPECT_EQ(paths[i]->points.back().x, q.ex) << "query " << i;
      EXPECT_EQ(paths[i]->points.back().y, q.ey) << "query " << i;
    }
  }
  EXPECT_GT(answered, 80);
}

// A goal 80 columns away behind walls: the search goes back over cells it
// has already expanded, many times. Each such cell keeps its one search
// node, so the 1000-node pool is enough (taking a new node for every
// reopened cell ran the pool dry, and the query came back empty).
TEST(PathTableTest, ReopenedCellsKeepTheirNodeSoALongDetourFitsThePool) {
  std::vector<std::string> rows = test::walled_map_rows();
  pPtr<pScene> scene = test::make_scene(rows);
  const path_query q{2408, 5048, 3688, 4936};
  testing::internal::CaptureStdout();
  pPtr<map_path> p = scene->findPath(q.sx, q.sy, q.ex, q.ey);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  ASSERT_GE(p->points.size(), 2u);
  EXPECT_EQ(p->points.front().x, q.sx);
  EXPECT_EQ(p->points.front().y, q.sy);
  EXPECT_EQ(p->points.back().x, q.ex);
  EXPECT_EQ(p->points.back().y, q.ey);
  // Every leg is a straight walk the engine's own line test accepts.
  for (size_t i = 0; i + 1 < p->points.size(); ++i) {
    const pPoint a = p->points[i], b = p->points[i + 1];
    for (int t = 0; t <= 64; ++t) {
      float x = a.x + (b.x - a.x) * static_cast<float>(t) / 64, y = a.y + (b.y - a.y) * static_cast<float>(t) / 64;
      int c = static_cast<int>(x) / 16, r = static_cast<int>(y) / 16;
      bool corner = static_cast<int>(x) % 16 == 0 || static_cast<int>(y) % 16 == 0;
      EXPECT_TRUE(!scene->cellBlocked(c, r) || corner) << "leg " << i << " at " << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace zelko::world
