// A list of points in map pixels: what the scene's path search returns, and
// the path the movement actions walk. Scripts read it with size, getX and
// getY (0-based); an index outside the list is a script error.
//
// Ownership: counted; the scripts and the actions hold it.
// Threads: main thread only. Units: map pixels.
#pragma once

#include <vector>

#include "foundation/math.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko::world {

class map_path : public script::pScriptable {
 public:
  int size() { return static_cast<int>(points.size()); }
  // Throw std::out_of_range for an index outside 0 .. size - 1 (a script
  // error for the calling script).
  float getX(int index);
  float getY(int index);

  void add(float x, float y) { points.push_back({x, y}); }

  std::vector<pPoint> points;
};

// The movement controller's path (the same record under its own name).
class pPath : public map_path {};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::map_path, void)
