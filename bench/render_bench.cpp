// Drawing cost on the headless GL ES 2 device (Mesa's llvmpipe): N textured
// quads per frame into a 512x512 offscreen target, one draw per quad as the
// drawables issue them, and the same quads as one batched mesh. Each frame
// ends with a read-back of the target so the time covers the rasterising,
// not just the queuing. Reported as time per frame (ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/digest.h"
#include "platform/gl_context.h"
#include "render/opengl/gl_host.h"
#include "render/render_server.h"

namespace {

using namespace zelko;
using namespace zelko::render;

struct vertex {
  float x, y, z;
  uint32_t argb;
  float u, v;
};

const vertex_element k_decl[] = {{2, 0, 0}, {4, 10, 0}, {1, 5, 0}};

const char k_vs[] = R"(
attribute vec3 qh_gl_Vertex;
attribute vec4 qh_gl_Color0;
attribute vec2 qh_gl_Tex0;
uniform mat4 ModelViewProj;
varying vec4 v_color;
varying vec2 v_uv;
void main() {
  gl_Position = vec4(qh_gl_Vertex, 1.0) * ModelViewProj;
  v_color = qh_gl_Color0.bgra;
  v_uv = qh_gl_Tex0;
}
)";
const char k_ps[] = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_uv;
uniform sampler2D sampler0;
void main() { gl_FragColor = texture2D(sampler0, v_uv) * v_color; }
)";

// Quad i of n: 32x32 pixels somewhere on the 512x512 target, in clip space.
void quad_corners(int i, float* x0, float* y0, float* x1, float* y1) {
  unsigned h = static_cast<unsigned>(i) * 2654435761u;
  float px = static_cast<float>(h % 480), py = static_cast<float>((h >> 12) % 480);
  *x0 = px / 256.0f - 1.0f;
  *y0 = py / 256.0f - 1.0f;
  *x1 = *x0 + 32.0f / 256.0f;
  *y1 = *y0 + 32.0f / 256.0f;
}

void write_quad(vertex* v, uint16_t* idx, int i, uint16_t base) {
  float x0, y0, x1, y1;
  quad_corners(i, &x0, &y0, &x1, &y1);
  uint32_t c = 0xFF000000u | (static_cast<uint32_t>(i) * 2246822519u & 0xFFFFFFu);
  v[0] = {x0, y0, 0, c, 0, 0};
  v[1] = {x1, y0, 0, c, 1, 0};
  v[2] = {x0, y1, 0, c, 0, 1};
  v[3] = {x1, y1, 0, c, 1, 1};
  const uint16_t order[6] = {0, 1, 2, 2, 3, 1};
  for (int k = 0; k < 6; ++k) idx[k] = static_cast<uint16_t>(base + order[k]);
}

struct scene {
  std::unique_ptr<pGLHost> host;
  pPtr<render_target> target;
  pPtr<pRenderEffect> effect;
  pPtr<pRenderTexture> texture;
  std::vector<pPtr<pRenderMesh>> meshes;

  bool open() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    platform::select_gl_backend(platform::gl_backend::headless);
    host = std::make_unique<pGLHost>();
    if (!host->init()) return false;
    target = host->new_target(512, 512);
    effect = host->new_effect();
    effect->set_vertex_source(k_vs);
    effect->set_pixel_source(k_ps);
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
    m->set_declaration(k_decl, 3);
    m->set_vertex_count(static_cast<unsigned>(quads * 4));
    m->set_index_count(static_cast<unsigned>(quads * 6), false);
    auto* v = static_cast<vertex*>(m->lock_vertex());
    auto* idx = static_cast<uint16_t*>(m->lock_indice());
    for (int q = 0; q < quads; ++q)
      write_quad(v + q * 4, idx + q * 6, first + q, static_cast<uint16_t>(q * 4));
    m->unlock_vertex(0);
    m->unlock_indice();
    m->set_primitive_count(quads * 2);
    return m;
  }
  void frame() {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static const uint32_t mvp = hash_string("ModelViewProj"), sampler = hash_string("sampler0");
    host->begin_frame();
    target->clear(0xFF000000);
    target->use_effect(effect.get());
    effect->setParam(mvp, identity, 64);
    effect->setParam(sampler, texture.get(), 0);
    for (auto& m : meshes) target->render_mesh(m.get());
    host->end_frame();
    pPtr<pTextureData> back = target->as_texture()->read_back();
    benchmark::DoNotOptimize(back.get());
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
  if (!s.open()) {
    state.SkipWithError("no GL ES 2 context");
    return;
  }
  int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) s.meshes.push_back(s.mesh(1, i));
  s.frame();  // compiles the program
  for (auto _ : state) s.frame();
  state.counters["quads"] = n;
  state.counters["draws/frame"] = s.host->batch_count();
}
BENCHMARK(BM_textured_quads_one_draw_each)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same quads batched: 10,000 quads fit 16-bit indices in a few meshes.
void BM_textured_quads_batched(benchmark::State& state) {
  scene s;
  if (!s.open()) {
    state.SkipWithError("no GL ES 2 context");
    return;
  }
  int n = static_cast<int>(state.range(0));
  const int per_mesh = 16000;  // 64,000 vertices under the 16-bit index limit
  for (int first = 0; first < n; first += per_mesh)
    s.meshes.push_back(s.mesh(std::min(per_mesh, n - first), first));
  s.frame();
  for (auto _ : state) s.frame();
  state.counters["quads"] = n;
  state.counters["draws/frame"] = s.host->batch_count();
}
BENCHMARK(BM_textured_quads_batched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
