// Drawing cost on the headless GL ES 2 device (Mesa's llvmpipe): N textured
// quads per frame into a 512x512 offscreen target, one draw per quad as the
// drawables issue them, and the same quads as one batched mesh. Each frame
// ends with a read-back of the target so the time covers the rasterising,
// not just the queuing. Reported as time per frame (ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/digest.h"
#include "render/opengl/gl_host.h"
#include "render/render_server.h"
#include "support/gl_quad.h"

namespace {

using namespace zelko;
using namespace zelko::render;
using namespace zelko::render::test;

// Quad i of n: 32x32 pixels somewhere on the 512x512 target, in clip space.
void quad_corners(int i, float* x0, float* y0, float* x1, float* y1) {
  unsigned h = static_cast<unsigned>(i) * 2654435761u;
  float px = static_cast<float>(h % 480), py = static_cast<float>((h >> 12) % 480);
  *x0 = px / 256.0f - 1.0f;
  *y0 = py / 256.0f - 1.0f;
  *x1 = *x0 + 32.0f / 256.0f;
  *y1 = *y0 + 32.0f / 256.0f;
}

void write_quad(quad_vertex* v, uint16_t* idx, int i, uint16_t base) {
  float x0, y0, x1, y1;
  quad_corners(i, &x0, &y0, &x1, &y1);
  uint32_t c = 0xFF000000u | (static_cast<uint32_t>(i) * 2246822519u & 0xFFFFFFu);
  write_quad_vertices(v, x0, y0, x1, y1, c, c, c, c);
  for (int k = 0; k < 6; ++k) idx[k] = static_cast<uint16_t>(base + k_quad_indices[k]);
}

struct scene {
  std::unique_ptr<pGLHost> host;
  pPtr<render_target> target;
  pPtr<pRenderEffect> effect;
  pPtr<pRenderTexture> texture;
  std::vector<pPtr<pRenderMesh>> meshes;

  // False, and the benchmark skipped, when no GL ES 2 context can be made.
  bool open(benchmark::State& state) {
    host = open_headless_host();
    if (!host) {
      state.SkipWithError("no GL ES 2 context");
      return false;
    }
    target = host->new_target(512, 512);
    effect = host->new_effect();
    effect->set_vertex_source(k_vertex_shader);
    effect->set_pixel_source(k_texture_shader);
    texture = host->new_texture(64, 64, pf_rgba8);
    pPtr<pTextureData> data(host->new_texture_data(64, 64, pf_rgba8));
    lock_record rec;
    data->lock(&rec);
    auto* px = static_cast<uint32_t*>(rec.bits);
    for (int i = 0; i < 64 * 64; ++i) px[i] = ((i / 8 + i / 512) & 1) ? 0xFFFFFFFFu : 0xFF808080u;
    data->unlock();
    texture->update(data.get(), nullptr, 0, 0);
    return true;
  }
  pPtr<pRenderMesh> mesh(int quads, int first) {
    pPtr<pRenderMesh> m(host->new_mesh());
    m->set_declaration(k_quad_declaration, 3);
    m->set_vertex_count(static_cast<unsigned>(quads * 4));
    m->set_index_count(static_cast<unsigned>(quads * 6), false);
    auto* v = static_cast<quad_vertex*>(m->lock_vertex());
    auto* idx = static_cast<uint16_t*>(m->lock_indice());
    for (int q = 0; q < quads; ++q)
      write_quad(v + q * 4, idx + q * 6, first + q, static_cast<uint16_t>(q * 4));
    m->unlock_vertex(0);
    m->unlock_indice();
    m->set_primitive_count(quads * 2);
    return m;
  }
  void frame() {
    static const uint32_t mvp = hash_string("ModelViewProj"), sampler = hash_string("sampler0");
    host->begin_frame();
    target->clear(0xFF000000);
    target->use_effect(effect.get());
    effect->setParam(mvp, k_identity, 64);
    effect->setParam(sampler, texture.get(), 0);
    for (auto& m : meshes) target->render_mesh(m.get());
    host->end_frame();
    pPtr<pTextureData> back = target->as_texture()->read_back();
    benchmark::DoNotOptimize(back.get());
  }
  // Times whole frames of the meshes added; the first frame, which compiles
  // the program, is left out.
  void run(benchmark::State& state, int quads) {
    frame();
    for (auto _ : state) frame();
    state.counters["quads"] = quads;
    state.counters["draws/frame"] = host->batch_count();
  }
  ~scene() {
    meshes.clear();
    texture.release();
    effect.release();
    target.release();
    host.reset();
  }
};

// One mesh and one draw per quad.
void BM_textured_quads_one_draw_each(benchmark::State& state) {
  scene s;
  if (!s.open(state)) return;
  int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) s.meshes.push_back(s.mesh(1, i));
  s.run(state, n);
}
BENCHMARK(BM_textured_quads_one_draw_each)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same quads batched: 10,000 quads fit 16-bit indices in a few meshes.
void BM_textured_quads_batched(benchmark::State& state) {
  scene s;
  if (!s.open(state)) return;
  int n = static_cast<int>(state.range(0));
  const int per_mesh = 16000;  // 64,000 vertices under the 16-bit index limit
  for (int first = 0; first < n; first += per_mesh)
    s.meshes.push_back(s.mesh(std::min(per_mesh, n - first), first));
  s.run(state, n);
}
BENCHMARK(BM_textured_quads_batched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
