/*
 * Bounds-checked point reads for map_path: getX and getY share one check that throws on a bad
 * index.
 */
#include "world/map/map_path.h"

#include <stdexcept>
#include <string>

namespace zelko::world {

namespace {

const pPoint& point_at(const std::vector<pPoint>& points, int index) {
  if (index < 0 || static_cast<size_t>(index) >= points.size()) {
    // The upper bound is computed as long long, so an empty list reports the range 0..-1 instead
    // of a wrapped size_t.
    throw std::out_of_range("map_path index " + std::to_string(index) + " outside 0.." +
                            std::to_string(static_cast<long long>(points.size()) - 1));
  }
  return points[static_cast<size_t>(index)];
}

}  // namespace

float map_path::getX(int index) { return point_at(points, index).x; }
float map_path::getY(int index) { return point_at(points, index).y; }

}  // namespace zelko::world
