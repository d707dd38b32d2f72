// Writes the small seed corpora of kxi_fuzz and dds_fuzz into
// fuzz/corpus/{kxi,dds}. Rebuild them with:
//   g++ -std=c++20 -I. -Itests fuzz/make_seeds.cpp -lsnappy -lsquish -lz -o /tmp/make_seeds
//   /tmp/make_seeds fuzz/corpus
#include <filesystem>
#include <fstream>
#include <string>

#include "support/image_fixtures.h"
#include "support/png_writer.h"

using namespace zelko::test;

static void save(const std::filesystem::path& dir, const std::string& name, const std::string& b) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << b;
}

int main(int argc, char** argv) {
  const std::filesystem::path root = argc > 1 ? argv[1] : "fuzz/corpus";
  const std::string mask = build_mask({{{5, false}, {3, true}}, {{8, true}}, {{2, true}, {6, false}}});

  kxi_pack snappy;
  snappy.keyx = 3, snappy.keyy = 4, snappy.mask_width = 9, snappy.mask_height = 4;
  snappy.mask_step = 2, snappy.mask = mask, snappy.scale = 50;
  snappy.frames.push_back({0, 0, 8, 8, snappy_dxt5(8, 8)});
  snappy.frames.push_back({1, 2, 6, 3, snappy_dxt5(8, 4)});
  save(root / "kxi", "v18_snappy.kxi", build_kxi(snappy));
  snappy.version = 17;
  save(root / "kxi", "v17_snappy.kxi", build_kxi(snappy));

  dds_file level{8, 8, 0, "DXT5", 2, true, false, false, 0,
                 dxt_blocks(pattern_rgba(8, 8), 8, 8, squish::kDxt5) +
                     dxt_blocks(pattern_rgba(4, 4), 4, 4, squish::kDxt5)};
  kxi_pack encoded;
  encoded.encoding = 2;
  encoded.frames.push_back({0, 0, 8, 8, build_dds(level)});
  encoded.frames.push_back({0, 0, 8, 8, build_dds(level)});
  save(root / "kxi", "v18_dds_frames.kxi", build_kxi(encoded));
  save(root / "kxi", "single.dds", build_dds(level));
  save(root / "kxi", "single.png", write_png({1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 4));

  save(root / "dds", "dxt5_mips.dds", build_dds(level));
  save(root / "dds", "dxt1.dds",
       build_dds({5, 3, 0, "DXT1", 0, false, false, false, 16,
                  dxt_blocks(pattern_rgba(5, 3), 5, 3, squish::kDxt1)}));
  save(root / "dds", "cube.dds",
       build_dds({4, 4, 0, "DXT5", 3, true, true, false, 0, std::string(6 * 48, '\x42')}));
  save(root / "dds", "volume.dds",
       build_dds({8, 8, 4, "DXT1", 2, true, false, true, 0, std::string(4 * 32 + 16, '\x24')}));
  return 0;
}
