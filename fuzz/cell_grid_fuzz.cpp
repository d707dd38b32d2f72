// Map cell-grid files from outside bytes: the reader never reads past the
// buffer, never allocates for more than 4096 x 4096 cells, and a scene that
// takes the grid answers its cell and path questions inside its cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/log.h"
#include "world/map/cell_grid.h"
#include "world/map/scene.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelko::log_set_sink([](const char*, void*) {}, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t columns = 0, rows = 0;
  std::vector<uint8_t> bytes;
  auto status = zelko::world::read_cell_grid(data, size, &columns, &rows, &bytes);
  if (status != zelko::world::grid_status::ok) return 0;
  if (columns > zelko::world::max_grid_side || rows > zelko::world::max_grid_side) std::abort();
  if (bytes.size() != static_cast<size_t>(columns) * rows) std::abort();
  if (static_cast<size_t>(columns) * rows > 4096) return 0;  // keeps each run fast
  zelko::pPtr<zelko::world::pScene> scene(new zelko::world::pScene());
  if (!scene->applyGridFile(data, size)) std::abort();
  scene->rebuildController();
  for (int r = -1; r <= static_cast<int>(rows); ++r)
    for (int c = -1; c <= static_cast<int>(columns); ++c) scene->isBlock(c, r);
  int w = static_cast<int>(columns) * 16, h = static_cast<int>(rows) * 16;
  scene->findPath(1, 1, w - 1, h - 1);
  scene->findPath(w - 1, 1, 1, h - 1);
  scene = nullptr;
  zelko::world::pObject::flushReleaseList();
  return 0;
}
