// Particle effects per frame: N emitters of M live particles each, every
// one stepped by a logic interval and drawn as its one mesh into a
// 1024x768 offscreen target on the headless GL ES 2 device (Mesa's
// llvmpipe), the frame ended by a read-back so the time covers the
// rasterising. Step alone is measured too. Reported as time per frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/io/path_cache.h"
#include "particle/s_particle_system.h"
#include "platform/paths.h"
#include "render/opengl/gl_host.h"
#include "support/gl_quad.h"
#include "world/render_queue.h"

namespace {

using namespace zelko;
using namespace zelko::world;

// An emitter that keeps m particles alive: an endless emission rate fills
// its free slots every step, and lives of 0 +- 1e9 s leave every particle
// born with a positive life alive for the whole run. The particles stand
// still (speed and gravity 0) spread over the screen: each frame draws the
// same amount.
std::string config(int m) {
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "{\"maxParticles\":%d,\"emitterType\":0,\"particleLifespan\":0,"
                "\"particleLifespanVariance\":1e9,\"angle\":90,\"angleVariance\":180,"
                "\"sourcePositionVariancex\":200,\"sourcePositionVariancey\":150,"
                "\"startParticleSize\":6,\"startParticleSizeVariance\":2,\"finishParticleSize\":-1,"
                "\"startColorRed\":1,\"startColorGreen\":0.6,\"startColorBlue\":0.2,\"startColorAlpha\":0.8,"
                "\"finishColorRed\":1,\"finishColorGreed\":0.2,\"finishColorBlue\":0,\"finishColorAlpha\":0.2,"
                "\"blendFuncSource\":770,\"blendFuncDestination\":1,\"textureFileName\":\"none.png\"}",
                m);
  return buf;
}

// Runs fn with standard output sent to /dev/null (the missing particle
// image is reported there once per emitter).
template <class F>
void quietly(F fn) {
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

struct scene {
  std::string dir;
  std::unique_ptr<render::pGLHost> host;
  pPtr<io::pIOServer> io;
  std::unique_ptr<pRenderQueue> queue;
  pPtr<render::render_target> target;
  std::vector<pPtr<pSParticleSystem>> systems;

  bool open(benchmark::State& state, int n, int m) {
    host = render::test::open_headless_host();
    if (!host) {
      state.SkipWithError("no GL ES 2 context");
      return false;
    }
    char tmpl[] = "/tmp/zelko-particle-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
      state.SkipWithError("no temporary folder");
      return false;
    }
    dir = tmpl;
    platform::set_bundle_path(dir);
    io::path_cache_clear();
    io = new io::pIOServer;
    const char* src = std::getenv("ZELKO_SOURCE_DIR");
    std::string shaders = std::string(src ? src : ZELKO_SOURCE_DIR_DEFAULT) + "/engine/world/shaders";
    io->mount("shader", shaders.c_str());
    io->mount("cfg", dir.c_str());
    engine_context().setIOServer(io.get());
    engine_context().setRenderServer(host.get());
    queue = std::make_unique<pRenderQueue>();
    queue->createStdResources();
    target = host->new_target(1024, 768);
    queue->setScreen(1024, 768, 1, 1);
    std::ofstream(dir + "/p.json") << config(m);
    quietly([&] {
      for (int i = 0; i < n; ++i) {
        pPtr<pSParticleSystem> s(new pSParticleSystem);
        s->loadConfig("cfg:p.json");
        s->setPosition(static_cast<float>(200 + (i * 197) % 624), static_cast<float>(150 + (i * 89) % 468));
        pObject::updateTransformTree(s.get(), true);
        systems.push_back(s);
      }
    });
    for (auto& s : systems) {
      for (int k = 0; k < 64 && s->liveCount() < m; ++k) s->step();
      if (s->liveCount() != m) {
        state.SkipWithError("an emitter did not fill");
        return false;
      }
    }
    return true;
  }

  void close() {
    systems.clear();
    queue.reset();
    target = nullptr;
    engine_context().setRenderServer(nullptr);
    engine_context().setIOServer(nullptr);
    io = nullptr;
    host.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

void BM_ParticleStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  scene sc;
  if (!sc.open(state, n, m)) return;
  for (auto _ : state) {
    for (auto& s : sc.systems) s->step();
  }
  state.counters["particles"] = n * m;
  sc.close();
}

void BM_ParticleStepAndDraw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
  scene sc;
  if (!sc.open(state, n, m)) return;
  for (auto _ : state) {
    sc.host->set_cur_target(sc.target.get());
    sc.queue->begin(sc.target.get());
    sc.target->clear(0xFF000000);
    for (auto& s : sc.systems) {
      s->step();
      s->draw(sc.queue.get(), nullptr);
    }
    pPtr<render::pRenderTexture> tex = sc.target->as_texture();
    pPtr<render::pTextureData> back = tex ? tex->read_back() : nullptr;
    benchmark::DoNotOptimize(back.get());
  }
  state.counters["particles"] = n * m;
  sc.close();
}

// N emitters x M particles: 10,000 live particles as 1 x 10000, 10 x 1000
// and 100 x 100, and a light frame of 10 x 100.
#define PARTICLE_SIZES ->Args({1, 10000})->Args({10, 1000})->Args({100, 100})->Args({10, 100})
BENCHMARK(BM_ParticleStep) PARTICLE_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStepAndDraw) PARTICLE_SIZES->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
