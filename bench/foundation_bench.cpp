// The foundation's hot helpers: name hashing on every cache lookup, buffer
// appends, the sine table for skeleton updates, the fast square root, and
// random draws; and what ending a task employer costs while the loader holds
// many tasks of others.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "foundation/buffer.h"
#include "foundation/digest.h"
#include "foundation/io/loader.h"
#include "foundation/math.h"
#include "foundation/random.h"
#include "foundation/text.h"

namespace {

void BM_hash_string(benchmark::State& state) {
  std::string name(static_cast<size_t>(state.range(0)), 'n');
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelko::hash_string(name.data(), static_cast<uint32_t>(name.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_hash_string)->Arg(12)->Arg(32)->Arg(256);

void BM_buffer_append(benchmark::State& state) {
  const char chunk[64] = {};
  for (auto _ : state) {
    zelko::pPtr<zelko::pBuffer> b(new zelko::pBuffer);
    for (int i = 0; i < 1024; ++i) b->write(chunk, 64);
    benchmark::DoNotOptimize(b->getData());
  }
  state.SetBytesProcessed(state.iterations() * 1024 * 64);
}
BENCHMARK(BM_buffer_append);

// One sine and cosine per iteration, the angle stepping through [0, 6)
// radians so that no single table entry or libm path is measured alone.
template <class SinCos>
void sweep_angles(benchmark::State& state, SinCos sincos) {
  float x = 0;
  for (auto _ : state) {
    sincos(x);
    x += 0.37f;
    if (x > 6.0f) x -= 6.0f;
  }
}

void BM_sincos_lookup(benchmark::State& state) {
  zelko::math_init();
  sweep_angles(state, [](float x) {
    float s, c;
    zelko::sincos_lookup(x, &s, &c);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(c);
  });
}
BENCHMARK(BM_sincos_lookup);

void BM_sincos_libm(benchmark::State& state) {
  sweep_angles(state, [](float x) {
    benchmark::DoNotOptimize(std::sin(x));
    benchmark::DoNotOptimize(std::cos(x));
  });
}
BENCHMARK(BM_sincos_libm);

void BM_fast_sqrt(benchmark::State& state) {
  float x = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelko::fast_sqrt(x));
    x += 1.0f;
  }
}
BENCHMARK(BM_fast_sqrt);

void BM_random_draw(benchmark::State& state) {
  zelko::pPtr<zelko::pRandom> r(new zelko::pRandom);
  r->initialize(1);
  for (auto _ : state) benchmark::DoNotOptimize(r->random(1, 100));
}
BENCHMARK(BM_random_draw);

void BM_utf8_to_wide(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 16; ++i) text += "name \xE4\xB8\xAD\xE6\x96\x87 ";
  char16_t out[512];
  for (auto _ : state) {
    benchmark::DoNotOptimize(MultiByteToWideChar(CP_UTF8, text.c_str(), -1, out, 512));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_utf8_to_wide);


// A task that holds its worker until released.
class held_task : public zelko::pTask {
 public:
  held_task(zelko::pTaskEmployer* employer, const std::atomic<bool>* hold) : pTask(employer, 1), hold_(hold) {}
  void run() override {
    while (hold_->load()) std::this_thread::yield();
  }
  bool isDone() override { return true; }
  const char* getName() override { return "held"; }

 private:
  const std::atomic<bool>* hold_;
};

class idle_employer : public zelko::pTaskEmployer {};

// A sound or a picture ends by the thousand in a busy scene, often with a
// load of its own still queued, while the loader holds range(0) tasks of
// others: the end cancels its own task and should not cost more for all the
// others.
void BM_employer_end_while_the_loader_holds_tasks(benchmark::State& state) {
  al_init(1);
  std::atomic<bool> hold{true};
  idle_employer others;
  for (int64_t i = 0; i < state.range(0); ++i) al_push(new held_task(&others, &hold));
  for (auto _ : state) {
    idle_employer ending;
    al_push(new held_task(&ending, &hold));
  }
  hold = false;
  al_exit();
}
BENCHMARK(BM_employer_end_while_the_loader_holds_tasks)->Arg(0)->Arg(1000)->Arg(10000)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
