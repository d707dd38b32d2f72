// Image loading on a loader worker: reading a frame pack of snappy DXT5
// frames, decoding a DDS mip chain, decoding a PNG to RGBA8 and to RGBA4444,
// and the hit test a sprite runs on every touch.
#include <benchmark/benchmark.h>

#include "foundation/codec/ddscodec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/image_file.h"
#include "support/image_fixtures.h"
#include "support/png_writer.h"

namespace {

using namespace zelko;

// Registers the FreeImage codecs and the DDS codec, so that the codec::find("png") and
// codec::find("dds") calls in the benchmarks below find something.
struct codecs {
  codecs() {
    render::freeimage_codec::registerCodecs();
    render::dds_codec::registerCodec();
  }
};
// Built at namespace scope, so registration happens during static initialisation, before
// BENCHMARK_MAIN starts any benchmark.
const codecs registered;

// Wraps the string's bytes in a new pBuffer; the size is narrowed to int32_t.
pPtr<pBuffer> buffer_of(const std::string& s) {
  return pPtr<pBuffer>(new pBuffer(s.data(), static_cast<int32_t>(s.size())));
}

// A 16-frame pack of 256 x 256 frames.
void BM_LoadSnappyPack(benchmark::State& state) {
  // The pack is built once, outside the timed loop, from one 256 x 256 snappy DXT5 frame repeated
  // 16 times, so each iteration times only load.
  test::kxi_pack p;
  const std::string frame = test::snappy_dxt5(256, 256);
  for (int i = 0; i < 16; ++i) p.frames.push_back({0, 0, 256, 256, frame});
  const pPtr<pBuffer> bytes = buffer_of(test::build_kxi(p));
  for (auto _ : state) {
    pImageFile f;
    benchmark::DoNotOptimize(f.load(bytes));
  }
  // Counts pixels, not file bytes: 16 x 256 x 256 = 1,048,576 per iteration.
  state.SetBytesProcessed(state.iterations() * 16 * 256 * 256);
}
BENCHMARK(BM_LoadSnappyPack)->Unit(benchmark::kMillisecond);

void BM_DecodeDdsChain(benchmark::State& state) {
  std::string chain;
  // Eleven levels, s halving from 1024 down to 1, each filled with 'x' to the size imageByteSize
  // gives for that level.
  for (int s = 1024; s >= 1; s /= 2) chain += std::string(render::imageByteSize(s, s, 1, 7), 'x');
  const std::string file = test::build_dds({1024, 1024, 0, "DXT5", 11, true, false, false, 0, chain});
  render::codec* dds = render::codec::find("dds");
  for (auto _ : state)
    benchmark::DoNotOptimize(dds->decode(file.data(), static_cast<int>(file.size()), false));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_DecodeDdsChain)->Unit(benchmark::kMicrosecond);

void BM_DecodePng(benchmark::State& state) {
  const std::string png = test::write_png(test::pattern_rgba(512, 512), 512, 512, 4);
  render::codec* c = render::codec::find("png");
  // A non-zero argument asks decode for RGBA4444 output instead of RGBA8.
  const bool to4444 = state.range(0) != 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(c->decode(png.data(), static_cast<int>(png.size()), to4444));
  state.SetItemsProcessed(state.iterations() * 512 * 512);
  state.SetLabel(to4444 ? "512x512 to RGBA4444" : "512x512 to RGBA8");
}
BENCHMARK(BM_DecodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HitTestMask(benchmark::State& state) {
  pImageFile f;
  f.frame_count = 1;
  f.rects = {{0, 0, 128, 128}};
  f.mask_step = 1, f.mask_width = 129, f.mask_height = 129;
  // 129 rows of 16 runs of 8 cells each, alternating off and on and starting off.
  std::vector<std::vector<std::pair<int, bool>>> rows(129);
  for (auto& r : rows)
    for (int i = 0; i < 16; ++i) r.push_back({8, i % 2 == 1});
  const std::string mask = test::build_mask(rows);
  f.mask.assign(mask.begin(), mask.end());
  int x = 0;
  for (auto _ : state) {
    // Sweeps all 128 x 128 points: x=300 tests column 44, row 2.
    benchmark::DoNotOptimize(f.hitTest(x & 127, (x >> 7) & 127, 0, 1));
    ++x;
  }
}
BENCHMARK(BM_HitTestMask);

}  // namespace

BENCHMARK_MAIN();
