// Writes the small seed corpora of kxi_fuzz, dds_fuzz and freeimage_fuzz into
// fuzz/corpus/{kxi,dds,freeimage}. Rebuild them with:
//   g++ -std=c++20 -I. -Itests fuzz/make_seeds.cpp -lsnappy -lsquish -lz -lfreeimage -o /tmp/make_seeds
//   /tmp/make_seeds fuzz/corpus
#include <FreeImage.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/image_fixtures.h"
#include "support/png_writer.h"

using namespace zelko::test;

// Makes the directory when it is missing and writes the bytes of b unchanged as a binary file.
static void save(const std::filesystem::path& dir, const std::string& name, const std::string& b) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << b;
}

// A 4x3 image saved by FreeImage in format fif at bpp bits, or "" when the
// format cannot write it.
static std::string freeimage_file(FREE_IMAGE_FORMAT fif, int bpp, int flags = 0) {
  FIBITMAP* dib = FreeImage_Allocate(4, 3, bpp);
  if (!dib) return "";
  for (unsigned y = 0; y < 3; ++y) {
    BYTE* row = FreeImage_GetScanLine(dib, static_cast<int>(y));
    // Each byte of a scan line gets 40*y + 7*i, cut to a byte, so the rows differ. For example,
    // row 2, byte 3 is 80 + 21 = 101.
    for (unsigned i = 0; i < FreeImage_GetLine(dib); ++i) row[i] = static_cast<BYTE>(40 * y + 7 * i);
  }
  FIMEMORY* mem = FreeImage_OpenMemory();
  std::string out;
  // When a format cannot save this bpp, out stays empty and the caller skips it.
  if (FreeImage_SaveToMemory(fif, dib, mem, flags)) {
    BYTE* bytes = nullptr;
    DWORD n = 0;
    if (FreeImage_AcquireMemory(mem, &bytes, &n)) out.assign(reinterpret_cast<char*>(bytes), n);
  }
  // The memory stream and the bitmap are freed on every path, a failed save included.
  FreeImage_CloseMemory(mem);
  FreeImage_Unload(dib);
  return out;
}

int main(int argc, char** argv) {
  // The output root is the first argument, or fuzz/corpus when none is given.
  const std::filesystem::path root = argc > 1 ? argv[1] : "fuzz/corpus";
  const std::string mask = build_mask({{{5, false}, {3, true}}, {{8, true}}, {{2, true}, {6, false}}});

  kxi_pack snappy;
  snappy.keyx = 3, snappy.keyy = 4, snappy.mask_width = 9, snappy.mask_height = 4;
  snappy.mask_step = 2, snappy.mask = mask, snappy.scale = 50;
  snappy.frames.push_back({0, 0, 8, 8, snappy_dxt5(8, 8)});
  snappy.frames.push_back({1, 2, 6, 3, snappy_dxt5(8, 4)});
  // The same two-frame snappy pack is written twice: first as is and named v18, then with version
  // set to 17.
  save(root / "kxi", "v18_snappy.kxi", build_kxi(snappy));
  snappy.version = 17;
  save(root / "kxi", "v17_snappy.kxi", build_kxi(snappy));

  // Its data is the 8x8 level's DXT5 blocks followed by a 4x4 level's, so the seed holds a mip
  // chain.
  dds_file level{8, 8, 0, "DXT5", 2, true, false, false, 0,
                 dxt_blocks(pattern_rgba(8, 8), 8, 8, squish::kDxt5) +
                     dxt_blocks(pattern_rgba(4, 4), 4, 4, squish::kDxt5)};
  kxi_pack encoded;
  encoded.encoding = 2;
  // Each frame of this pack is a whole built DDS file.
  encoded.frames.push_back({0, 0, 8, 8, build_dds(level)});
  encoded.frames.push_back({0, 0, 8, 8, build_dds(level)});
  save(root / "kxi", "v18_dds_frames.kxi", build_kxi(encoded));
  save(root / "kxi", "single.dds", build_dds(level));
  save(root / "kxi", "single.png", write_png({1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 4));

  save(root / "dds", "dxt5_mips.dds", build_dds(level));
  save(root / "dds", "dxt1.dds",
       build_dds({5, 3, 0, "DXT1", 0, false, false, false, 16,
                  dxt_blocks(pattern_rgba(5, 3), 5, 3, squish::kDxt1)}));
  // 6*48 bytes fits three DXT5 levels of a 4x4 cube. Each of 4x4, 2x2 and 1x1 takes one 16-byte
  // block, so one face is 48 bytes and six faces are 288.
  save(root / "dds", "cube.dds",
       build_dds({4, 4, 0, "DXT5", 3, true, true, false, 0, std::string(6 * 48, '\x42')}));
  // For two DXT1 levels of an 8x8x4 volume, level 0 takes 4 blocks of 8 bytes in each of 4 slices
  // (128 bytes). Level 1 takes one block in each of 2 slices (16 bytes).
  save(root / "dds", "volume.dds",
       build_dds({8, 8, 4, "DXT1", 2, true, false, true, 0, std::string(4 * 32 + 16, '\x24')}));
  // freeimage_fuzz: each file and one trailing byte (its RGBA8/4444 choice).
  FreeImage_Initialise(FALSE);
  const std::filesystem::path fi = root / "freeimage";
  // freeimage_fuzz reads the last byte's low bit: '\0' picks RGBA8 and '\1' picks RGBA4444.
  save(fi, "rgba.png", write_png({1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 4) + '\0');
  save(fi, "rgb.png", write_png({9, 8, 7, 6, 5, 4}, 2, 1, 3) + '\1');
  // The length 43 is given explicitly because the literal holds NUL bytes, where a plain string
  // constructor would stop.
  save(fi, "tiny.gif",
       std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                   "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                   "\x00\x02\x02\x44\x01\x00;",
                   43) + '\0');
  const struct {
    const char* name;
    FREE_IMAGE_FORMAT fif;
    int bpp;
  } kinds[] = {{"rgb.jpg", FIF_JPEG, 24},  {"rgba.bmp", FIF_BMP, 32}, {"rgb.bmp", FIF_BMP, 24},
               {"rgba.tga", FIF_TARGA, 32}, {"rgb.tif", FIF_TIFF, 24}, {"rgb.ppm", FIF_PPM, 24},
               {"rgba.webp", FIF_WEBP, 32}, {"rgb.ico", FIF_ICO, 24},  {"rgb.pcx", FIF_PCX, 24},
               {"grey.pgm", FIF_PGM, 8},    {"rgb.xpm", FIF_XPM, 24},  {"rgba.psd", FIF_PSD, 32},
               {"rgb.hdr", FIF_HDR, 24},    {"rgb.exr", FIF_EXR, 24},  {"rgb.j2k", FIF_J2K, 24}};
  // Each kind is saved by the installed FreeImage. A format that cannot write that bpp yields an
  // empty string and no file, so this part of the corpus depends on that library's writers.
  for (const auto& k : kinds) {
    const std::string file = freeimage_file(k.fif, k.bpp);
    if (!file.empty()) save(fi, k.name, file + '\0');
  }
  FreeImage_DeInitialise();
  return 0;
}
