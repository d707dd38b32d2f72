// Small builders shared by the map tests: cell-grid files from rows of
// text, scenes made from them, and a character whose frames a test drives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/map/armature_char.h"
#include "world/map/scene.h"

namespace zelko::world::test {

// A cell-grid file: the magic, the sizes, then the rows' bytes.
inline std::string grid_file(const std::vector<std::string>& rows, const char* magic = "0.4B") {
  std::string out(magic, 4);
  auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  put(rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size()));
  put(static_cast<uint32_t>(rows.size()));
  for (const auto& r : rows) out += r;
  return out;
}

// A ready scene over rows ("1" blocked), with its movement controller.
inline pPtr<pScene> make_scene(const std::vector<std::string>& rows) {
  pPtr<pScene> s(new pScene());
  std::string f = grid_file(rows);
  s->applyGridFile(reinterpret_cast<const uint8_t*>(f.data()), f.size());
  s->rebuildController();
  return s;
}

// rows x columns of free cells.
inline std::vector<std::string> open_rows(int columns, int rows) {
  return std::vector<std::string>(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), '0'));
}

// A character whose frame count and frame index the test sets.
class test_char : public pArmatureChar {
 public:
  int getFrameCount() override { return frames; }
  int getFrameIndex() override { return frame; }
  void setFrameIndex(int i) override { frame = i < 0 ? frames + i : i; }
  int frames = 0;
  int frame = 0;
};

}  // namespace zelko::world::test
