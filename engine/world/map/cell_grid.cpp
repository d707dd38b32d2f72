/*
 * Parses the cell-grid file into one byte per cell, then turns those bytes into the scene's cell
 * records: region and low flag bits.
 */
#include "world/map/cell_grid.h"

#include <algorithm>
#include <cstring>

#include "foundation/log.h"

namespace zelko::world {

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

grid_status read_cell_grid(const uint8_t* data, size_t size, uint32_t* columns, uint32_t* rows,
                           std::vector<uint8_t>* bytes) {
  if (!data || size < 12) return grid_status::short_header;
  if (le32(data) != cell_grid_magic) return grid_status::bad_magic;
  uint32_t c = le32(data + 4), r = le32(data + 8);
  if (c > max_grid_side || r > max_grid_side) {
    log_message("MAP", "cell grid %ux%u refused: a side is larger than %u cells", c, r,
                max_grid_side);
    return grid_status::too_large;
  }
  // At most 4096 x 4096 = 16,777,216 cells; the product is formed in size_t.
  size_t count = static_cast<size_t>(c) * r;
  bytes->assign(count, 0);
  // size is at least 12 here, so this never wraps; cells past the body stay 0 and count as free.
  size_t have = std::min(count, size - 12);
  if (have) std::memcpy(bytes->data(), data + 12, have);
  *columns = c;
  *rows = r;
  return grid_status::ok;
}

void apply_cell_grid(std::vector<map_cell>& cells, const std::vector<uint8_t>& bytes) {
  cells.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool blocked = bytes[i] == '1';
    cells[i].region = blocked ? 1 : 0;
    // The low four bits become 1 or 0 from the byte; the high four are kept.
    cells[i].flags = static_cast<uint8_t>((cells[i].flags & 0xF0) | (blocked ? 1 : 0));
  }
}

}  // namespace zelko::world
