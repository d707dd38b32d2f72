// The walking demo through the real program: zelko runs headless on the
// built demo bundle, replayed clicks on the map send the hero along the
// path the scene found, and the log shows every traced position on that
// path, the arrival at its last point, and the camera having moved the
// scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::binary_dir;

struct point {
  float x, y;
};

// The x,y after prefix on line, or false.
bool read_point(const std::string& line, const std::string& prefix, point* p) {
  size_t at = line.find(prefix);
  if (at == std::string::npos) return false;
  return std::sscanf(line.c_str() + at + prefix.size(), "%f,%f", &p->x, &p->y) == 2;
}

float distance_to_segment(point p, point a, point b) {
  float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  float qx = a.x + t * dx - p.x, qy = a.y + t * dy - p.y;
  return std::sqrt(qx * qx + qy * qy);
}

TEST(demo_map_run, clicks_walk_the_hero_along_the_found_path) {
  zelko::test::temp_dir d;
  d.write("in.txt",
          "# Input lines count display refreshes, two to a logic step: the map\n"
          "# opens at step 150 (refresh 300) and its grid and hero come from the\n"
          "# loader threads, so the click waits 100 steps more. The point is\n"
          "# open ground of the map right of its long wall (map 900,960), far\n"
          "# enough for the camera to follow, where only the text demo's layout\n"
          "# boxes lie over it (they let touches through).\n"
          "500 touch down 1 681 438\n"
          "502 touch up 1 681 438\n");
  std::string bundle = binary_dir() + "/demo/bundle";
  std::string out = d.file("out.txt");
  std::string cmd = binary_dir() + "/programs/zelko --headless --fast --frames 900 --bundle " + bundle +
                    " --documents " + d.file("docs") + " --input " + d.file("in.txt") + " >" + out + " 2>&1";
  int status = std::system(cmd.c_str());
  std::ifstream f(out);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string log = ss.str();
  ASSERT_EQ(status, 0) << log;
  ASSERT_NE(log.find("demo: map loaded block"), std::string::npos) << log;

  std::vector<point> path, trace;
  point arrived{}, scene_at{}, start{}, scene_start{};
  bool has_arrival = false, has_start = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    point p;
    if (line.find("demo: map path ") != std::string::npos) {
      size_t at = line.find("demo: map path ") + 15;
      at = line.find(' ', at);
      if (std::sscanf(line.c_str() + at + 1, "%f,%f", &p.x, &p.y) == 2) path.push_back(p);
    } else if (read_point(line, "demo: map hero arrived at ", &p)) {
      arrived = p;
      has_arrival = true;
      read_point(line, ", scene at ", &scene_at);
    } else if (read_point(line, "demo: map hero at ", &p)) {
      trace.push_back(p);
    } else if (read_point(line, "cells, hero at ", &p)) {
      start = p;
      has_start = true;
      read_point(line, ", scene at ", &scene_start);
    }
  }
  ASSERT_TRUE(has_start) << log;
  ASSERT_GE(path.size(), 2u) << log;
  EXPECT_EQ(path.front().x, start.x);
  EXPECT_EQ(path.front().y, start.y);
  ASSERT_FALSE(trace.empty()) << log;
  for (const point& p : trace) {
    float best = 1e9f;
    for (size_t i = 0; i + 1 < path.size(); ++i) best = std::min(best, distance_to_segment(p, path[i], path[i + 1]));
    EXPECT_LE(best, 1.5f) << "traced " << p.x << "," << p.y << " is off the path";
  }
  ASSERT_TRUE(has_arrival) << log;
  EXPECT_EQ(arrived.x, path.back().x);
  EXPECT_EQ(arrived.y, path.back().y);
  // The camera followed: the scene is no longer where moveToPlayer put it
  // for the start, and it shows nothing outside the map.
  EXPECT_TRUE(scene_at.x != scene_start.x || scene_at.y != scene_start.y);
  EXPECT_LE(scene_at.x, 0);
  EXPECT_LE(scene_at.y, 0);
  EXPECT_NE(log.find("demo: map click at"), std::string::npos);
}

}  // namespace
