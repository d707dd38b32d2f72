// Bound calls against hand-written lua_CFunctions doing the same work, and
// against one bare ffi_call of the same thunk through a prepared interface:
// a member call with two float arguments, a call with one engine-object
// argument, a getter returning a number, and a call returning a new object
// the script owns. Prints, per case, the three times and the overhead ratio
// (bound minus bare ffi_call, over hand-written).
//
// Under callgrind, ZELKO_BENCH_CALLS=N skips Google Benchmark and the timed
// loops and runs each case N times once, so instruction counts per call can
// be read from the inclusive cost of the proxies.
#include <benchmark/benchmark.h>
#include <ffi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "foundation/scripting/lua/lua_server.h"
#include "foundation/scripting/lua/script_host.h"
#include "foundation/scripting/registrar.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace bench {
class pMover : public zelko::script::pScriptable {
 public:
  void move(float dx, float dy) {
    x += dx;
    y += dy;
  }
  pMover* spawn() { return new pMover(); }
  void follow(pMover* other) {
    x = other->x;
    y = other->y;
  }
  float getX() { return x; }
  float x = 0, y = 0;
};
}  // namespace bench

ZELKO_SCRIPT_CLASS(bench::pMover, void)

namespace {

using zelko::script::pLuaServer;

bench::pMover* self_of(lua_State* L) {
  lua_rawgeti(L, 1, 1);
  // The same object record the engine's wrappers hold: address first.
  auto* p = *static_cast<bench::pMover**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return p;
}

int hand_move(lua_State* L) {
  bench::pMover* m = self_of(L);
  m->move(static_cast<float>(luaL_checknumber(L, 2)), static_cast<float>(luaL_checknumber(L, 3)));
  return 0;
}

bench::pMover* other_of(lua_State* L, int idx) {
  luaL_checktype(L, idx, LUA_TTABLE);
  lua_rawgeti(L, idx, 1);
  auto** p = static_cast<bench::pMover**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!p) luaL_error(L, "not an object");
  return *p;
}

int hand_follow(lua_State* L) {
  self_of(L)->follow(other_of(L, 2));
  return 0;
}

int hand_getx(lua_State* L) {
  lua_pushnumber(L, self_of(L)->getX());
  return 1;
}

int hand_gc(lua_State* L) {
  auto* p = *static_cast<bench::pMover**>(lua_touserdata(L, 1));
  p->release_ref();
  return 0;
}

int hand_spawn(lua_State* L) {
  bench::pMover* m = self_of(L);
  bench::pMover* child = m->spawn();
  child->add_ref();
  lua_newtable(L);
  lua_getglobal(L, "bench");
  lua_getfield(L, -1, "pMover");
  lua_remove(L, -2);
  lua_setmetatable(L, -2);
  auto** ud = static_cast<bench::pMover**>(lua_newuserdata(L, 3 * sizeof(void*)));
  *ud = child;
  lua_newtable(L);
  lua_pushcfunction(L, hand_gc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawseti(L, -2, 1);
  lua_getglobal(L, "cpp_object_map");
  lua_pushlightuserdata(L, child);
  lua_pushvalue(L, -3);
  lua_settable(L, -3);
  lua_pop(L, 1);
  return 1;
}

struct world {
  zelko::script::file_script_host host;
  std::unique_ptr<pLuaServer> server;
  world() {
    host.set_echo(true);
    // The engine's import.lua: from the source tree named by ZELKO_SOURCE_DIR,
    // else the one beside zelko-lua in the build tree.
    if (const char* src = std::getenv("ZELKO_SOURCE_DIR")) {
      host.add_folder(std::string(src) + "/engine/foundation/scripting/lua");
    }
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
      exe[n] = 0;
      std::string dir(exe);
      dir = dir.substr(0, dir.rfind('/'));
      host.add_folder(dir + "/../programs/script");
    }
    server.reset(static_cast<pLuaServer*>(zelko::script::create_script_server("lua")));
    server->init(&host);
    zelko::script::registrar(server.get())
        .cls<bench::pMover>()
        .creator()
        .member<&bench::pMover::move>("move")
        .member<&bench::pMover::spawn>("spawn", true)
        .member<&bench::pMover::follow>("follow")
        .member<&bench::pMover::getX>("getX");
    lua_State* L = server->state();
    lua_getglobal(L, "bench");
    lua_getfield(L, -1, "pMover");
    static const luaL_Reg hand_written[] = {
        {"hand_move", hand_move},     {"hand_spawn", hand_spawn}, {"hand_follow", hand_follow},
        {"hand_getx", hand_getx},     {nullptr, nullptr}};
    luaL_register(L, nullptr, hand_written);
    lua_pop(L, 2);
    std::string setup =
        "obj = bench.pMover.new()\n"
        "other = bench.pMover.new()\n"
        "function run_follow(n) for i = 1, n do obj:follow(other) end end\n"
        "function run_hand_follow(n) for i = 1, n do obj:hand_follow(other) end end\n"
        "function run_getx(n) local s = 0 for i = 1, n do s = s + obj:getX() end return s end\n"
        "function run_hand_getx(n) local s = 0 for i = 1, n do s = s + obj:hand_getx() end return s end\n"
        "function run_move(n) for i = 1, n do obj:move(1.5, 2.5) end end\n"
        "function run_hand_move(n) for i = 1, n do obj:hand_move(1.5, 2.5) end end\n"
        "function run_spawn(n) for i = 1, n do local c = obj:spawn() end collectgarbage() end\n"
        "function run_hand_spawn(n) for i = 1, n do local c = obj:hand_spawn() end collectgarbage() end\n";
    server->run_script(setup.data(), "bench", static_cast<int>(setup.size()));
  }
  __attribute__((noinline)) void run(const char* fn, int n) {
    lua_State* L = server->state();
    lua_getglobal(L, fn);
    lua_pushnumber(L, n);
    if (lua_pcall(L, 1, 0, 0) != 0) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  }
};

world& the_world() {
  static world* w = new world();
  return *w;
}

constexpr int kBatch = 1000;

void run_batches(benchmark::State& state, const char* fn) {
  world& w = the_world();
  for (auto _ : state) w.run(fn, kBatch);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_BoundMoveTwoFloats(benchmark::State& s) { run_batches(s, "run_move"); }
void BM_HandMoveTwoFloats(benchmark::State& s) { run_batches(s, "run_hand_move"); }
void BM_BoundObjectArgument(benchmark::State& s) { run_batches(s, "run_follow"); }
void BM_HandObjectArgument(benchmark::State& s) { run_batches(s, "run_hand_follow"); }
void BM_BoundNumberGetter(benchmark::State& s) { run_batches(s, "run_getx"); }
void BM_HandNumberGetter(benchmark::State& s) { run_batches(s, "run_hand_getx"); }
void BM_BoundSpawnOwned(benchmark::State& s) { run_batches(s, "run_spawn"); }
void BM_HandSpawnOwned(benchmark::State& s) { run_batches(s, "run_hand_spawn"); }
BENCHMARK(BM_BoundMoveTwoFloats);
BENCHMARK(BM_HandMoveTwoFloats);
BENCHMARK(BM_BoundObjectArgument);
BENCHMARK(BM_HandObjectArgument);
BENCHMARK(BM_BoundNumberGetter);
BENCHMARK(BM_HandNumberGetter);
BENCHMARK(BM_BoundSpawnOwned);
BENCHMARK(BM_HandSpawnOwned);

// Rounds of measurement: each round times every loop once, in turn, so a
// busy machine weighs on all of them alike; the best round of each counts.
constexpr int kRounds = 9;

// Nanoseconds per call of one script loop, one timing.
double per_call_once(const char* fn) {
  world& w = the_world();
  const int n = 200000;
  auto t0 = std::chrono::steady_clock::now();
  w.run(fn, n);
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

// The floor every bound call stands on: one ffi_call through a prepared
// interface into the very thunk the binding calls, with no Lua around it.
template <auto Fn>
using thunk_of = zelko::script::detail::member_thunk<
    bench::pMover, Fn, typename zelko::script::detail::fn_traits<decltype(Fn)>::result,
    typename zelko::script::detail::fn_traits<decltype(Fn)>::args>;

// Nanoseconds per bare ffi_call, one timing; after(rv) runs after each call
// (the owned result gives its count back).
template <class After>
std::function<double()> ffi_call_alone(void* fn, ffi_type* rtype,
                                       std::initializer_list<ffi_type*> types, void** values,
                                       After after) {
  auto cif = std::make_shared<ffi_cif>();
  auto t = std::make_shared<std::vector<ffi_type*>>(types);
  if (ffi_prep_cif(cif.get(), FFI_DEFAULT_ABI, static_cast<unsigned>(t->size()), rtype,
                   t->data()) != FFI_OK) {
    return [] { return 0.0; };
  }
  return [=] {
    const int calls = 2000000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
      union {
        ffi_arg a;
        float f;
        void* p;
      } rv;
      ffi_call(cif.get(), FFI_FN(fn), &rv, values);
      after(rv.p);
    }
    auto t1 = std::chrono::steady_clock::now();
    (void)t;
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
  };
}

struct bench_case {
  const char* label;
  const char* bound;
  const char* hand;
  std::function<double()> ffi;
  double best_hand = 1e30, best_ffi = 1e30, best_bound = 1e30;
};

}  // namespace

int main(int argc, char** argv) {
  if (const char* env = std::getenv("ZELKO_BENCH_CALLS")) {
    // One plain run of every case, for instruction counts under callgrind.
    // ZELKO_BENCH_ONLY names one of the script loops to run alone.
    const int n = std::atoi(env);
    const char* only = std::getenv("ZELKO_BENCH_ONLY");
    for (const char* fn : {"run_move", "run_hand_move", "run_follow", "run_hand_follow", "run_getx",
                           "run_hand_getx", "run_spawn", "run_hand_spawn"}) {
      if (!only || std::strcmp(only, fn) == 0) the_world().run(fn, n);
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  bench::pMover m, other;
  bench::pMover* self = &m;
  bench::pMover* arg = &other;
  float dx = 1.5f, dy = 2.5f;
  void* move_values[3] = {&self, &dx, &dy};
  void* follow_values[2] = {&self, &arg};
  void* self_values[1] = {&self};
  auto nothing = [](void*) {};
  bench_case cases[] = {
      {"member call (float, float)", "run_move", "run_hand_move",
       ffi_call_alone(thunk_of<&bench::pMover::move>::address(), &ffi_type_void,
                      {&ffi_type_pointer, &ffi_type_float, &ffi_type_float}, move_values, nothing)},
      {"one engine-object argument", "run_follow", "run_hand_follow",
       ffi_call_alone(thunk_of<&bench::pMover::follow>::address(), &ffi_type_void,
                      {&ffi_type_pointer, &ffi_type_pointer}, follow_values, nothing)},
      {"getter returning a number", "run_getx", "run_hand_getx",
       ffi_call_alone(thunk_of<&bench::pMover::getX>::address(), &ffi_type_float,
                      {&ffi_type_pointer}, self_values, nothing)},
      {"owned object result", "run_spawn", "run_hand_spawn",
       ffi_call_alone(thunk_of<&bench::pMover::spawn>::address(), &ffi_type_pointer,
                      {&ffi_type_pointer}, self_values,
                      [](void* p) { delete static_cast<bench::pMover*>(p); })},
  };
  benchmark::DoNotOptimize(m.x);
  for (int round = 0; round < kRounds; ++round) {
    for (bench_case& c : cases) {
      c.best_hand = std::min(c.best_hand, per_call_once(c.hand));
      c.best_ffi = std::min(c.best_ffi, c.ffi());
      c.best_bound = std::min(c.best_bound, per_call_once(c.bound));
    }
  }
  std::printf("%-28s %10s %10s %10s %8s\n", "case (ns per call)", "hand", "ffi_call", "bound",
              "ratio");
  for (const bench_case& c : cases) {
    std::printf("%-28s %10.1f %10.1f %10.1f %8.2f\n", c.label, c.best_hand, c.best_ffi,
                c.best_bound, (c.best_bound - c.best_ffi) / c.best_hand);
  }
  std::printf("ratio: (bound - ffi_call) / hand-written; the target is at most 1.00\n");
  benchmark::Shutdown();
  return 0;
}
