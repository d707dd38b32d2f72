// The map's cell grid: the file "map:%04d/block" and the scene's cell records.
//
// File (little-endian): the magic 0x42342E30 (bytes "0.4B"), columns and
// rows (uint32), then one byte per cell, row after row; "1" marks a blocked
// cell. Files come from the "map" mount, so they are outside input: each
// side is at most max_grid_side cells, and a body shorter than announced
// leaves the missing cells free.
//
// Threads: pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelko::world {

// One cell of the scene's grid (10 bytes; index = column + row x columns).
struct map_cell {
  int16_t spare0 = 0;
  int16_t region = 0;  // 1 blocked, 0 free: paths join cells of one region
  uint8_t flags = 0;   // bits 0-3 block the cell; bits 4-7 survive reloads
  uint8_t spare1 = 0;
  int16_t spare2 = -1;
  int16_t spare3 = 0;
};
static_assert(sizeof(map_cell) == 10);

constexpr uint32_t cell_grid_magic = 0x42342E30;
constexpr uint32_t max_grid_side = 4096;

enum class grid_status { ok, short_header, bad_magic, too_large };

// Reads a cell-grid file: columns, rows and one byte per cell (zero where
// the file ends early). Anything but ok leaves the outputs untouched.
grid_status read_cell_grid(const uint8_t* data, size_t size, uint32_t* columns, uint32_t* rows,
                           std::vector<uint8_t>* bytes);

// Resizes cells to bytes.size() records (existing ones keep their spare
// fields and high flag bits, new ones take the initial values) and sets each
// cell's region and blocked bits from its byte.
void apply_cell_grid(std::vector<map_cell>& cells, const std::vector<uint8_t>& bytes);

}  // namespace zelko::world
