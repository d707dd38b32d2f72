// Writes the demo's map: a cell grid ("NNNN/block"), a mask file and the
// 256 x 256 map blocks ("NNNN/RRRR_CCCC.kxb": a JPEG image chunk, an alpha
// chunk and an end chunk), drawn from the same walls as the grid.
//   make_map OUT_DIR [MAP_ID]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/codec/codec.h"
#include "foundation/codec/freeimage_codec.h"
#include "world/map/map_block.h"

namespace {

// 128 × 16 = 2048 and 64 × 16 = 1024 pixels, which is 8 × 4 map blocks of 256 pixels.
constexpr int kColumns = 128, kRows = 64;  // cells of 16 pixels: 2048 x 1024

// Both the cell grid and every block's pixels ask this, so the picture and the grid cannot
// disagree. It gives the border, a column-40 wall over rows 9–55, a row-30 wall over columns
// 61–109 and a 6 × 6 square at 80–85, 40–45.
bool wall(int c, int r) {
  if (c == 0 || r == 0 || c == kColumns - 1 || r == kRows - 1) return true;
  if (c == 40 && r > 8 && r < 56) return true;   // a long wall with gaps at both ends
  if (r == 30 && c > 60 && c < 110) return true;
  if (c >= 80 && c < 86 && r >= 40 && r < 46) return true;
  return false;
}

// Little-endian: 128 becomes the bytes 80 00 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

// Returns false if the file could not be opened or the write failed.
bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_map OUT_DIR [MAP_ID]\n");
    return 2;
  }
  // A non-numeric MAP_ID parses as 0, giving the directory "0000"; 7 gives "0007".
  int id = argc > 2 ? std::atoi(argv[2]) : 1;
  char name[32];
  std::snprintf(name, sizeof(name), "%04d", id);
  std::string dir = std::string(argv[1]) + "/" + name;
  ::mkdir(argv[1], 0755);
  ::mkdir(dir.c_str(), 0755);

  // Layout: the tag, the column count, the row count, then one '0' or '1' per cell, row by row.
  // That is 8192 cell bytes after a 12-byte header.
  std::string grid = "0.4B" + le32(kColumns) + le32(kRows);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) grid.push_back(wall(c, r) ? '1' : '0');
  if (!write_file(dir + "/block", grid) || !write_file(dir + "/mask", "mask")) return 1;

  zelko::render::freeimage_codec::registerCodecs();
  zelko::render::codec* jpg = zelko::render::codec::find("jpg");
  if (!jpg) {
    std::fprintf(stderr, "make_map: no jpg codec\n");
    return 1;
  }
  // br runs 0–3 and bc runs 0–7, giving 32 block files.
  for (int br = 0; br < kRows * 16 / 256; ++br) {
    for (int bc = 0; bc < kColumns * 16 / 256; ++bc) {
      zelko::render::image_data img;
      img.width = img.height = 256;
      img.pitch = 256 * 4;
      img.format = zelko::render::pf_rgba8;
      img.bpp = 32;
      img.data = new zelko::pBuffer(256 * 256 * 4);
      auto* p = reinterpret_cast<uint8_t*>(img.data->getData());
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
          // Block-local pixels map to whole-map pixels: bc = 2 and x = 10 give px = 522, which is
          // cell 32.
          int px = bc * 256 + x, py = br * 256 + y;
          uint8_t* q = p + (y * 256 + x) * 4;
          if (wall(px / 16, py / 16)) {
            q[0] = 90, q[1] = 70, q[2] = 60;
          } else {
            // Floors form a 64-pixel checkerboard in green. Red rises across the map from 40 to
            // 103 and blue rises down it from 50 to 81.
            bool check = ((px / 64) + (py / 64)) % 2;
            q[0] = static_cast<uint8_t>(40 + px / 32);
            q[1] = static_cast<uint8_t>(check ? 150 : 130);
            q[2] = static_cast<uint8_t>(50 + py / 32);
          }
          q[3] = 255;
        }
      }
      zelko::pPtr<zelko::pBuffer> jpeg = jpg->encode(img);
      if (!jpeg) return 1;
      std::string body(jpeg->getData(), static_cast<size_t>(jpeg->size()));
      // The alpha chunk is block_alpha_bytes zero bytes.
      std::string alpha(zelko::world::block_alpha_bytes, '\0');
      // Each chunk is a tag, a 32-bit length and that many bytes. The end chunk has length 0.
      std::string file = le32(zelko::world::block_tag_image) + le32(static_cast<uint32_t>(body.size())) + body +
                         le32(zelko::world::block_tag_alpha) + le32(static_cast<uint32_t>(alpha.size())) + alpha +
                         le32(zelko::world::block_tag_end) + le32(0);
      char block[64];
      // The name is row then column: br = 1 and bc = 3 give "0001_0003.kxb".
      std::snprintf(block, sizeof(block), "/%04d_%04d.kxb", br, bc);
      if (!write_file(dir + block, file)) return 1;
    }
  }
  zelko::render::freeimage_codec::unregisterCodecs();
  return 0;
}
