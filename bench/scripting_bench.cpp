// Bound calls against hand-written lua_CFunctions doing the same work:
// a member call with two float arguments, and a call returning a new object
// the script owns. Prints the ratio bound / hand-written at the end.
#include <benchmark/benchmark.h>
#include <ffi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <cstdlib>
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
        .member<&bench::pMover::spawn>("spawn", true);
    lua_State* L = server->state();
    lua_getglobal(L, "bench");
    lua_getfield(L, -1, "pMover");
    static const luaL_Reg hand_written[] = {
        {"hand_move", hand_move}, {"hand_spawn", hand_spawn}, {nullptr, nullptr}};
    luaL_register(L, nullptr, hand_written);
    lua_pop(L, 2);
    std::string setup =
        "obj = bench.pMover.new()\n"
        "function run_move(n) for i = 1, n do obj:move(1.5, 2.5) end end\n"
        "function run_hand_move(n) for i = 1, n do obj:hand_move(1.5, 2.5) end end\n"
        "function run_spawn(n) for i = 1, n do local c = obj:spawn() end collectgarbage() end\n"
        "function run_hand_spawn(n) for i = 1, n do local c = obj:hand_spawn() end collectgarbage() end\n";
    server->run_script(setup.data(), "bench", static_cast<int>(setup.size()));
  }
  void run(const char* fn, int n) {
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
void BM_BoundSpawnOwned(benchmark::State& s) { run_batches(s, "run_spawn"); }
void BM_HandSpawnOwned(benchmark::State& s) { run_batches(s, "run_hand_spawn"); }
BENCHMARK(BM_BoundMoveTwoFloats);
BENCHMARK(BM_HandMoveTwoFloats);
BENCHMARK(BM_BoundSpawnOwned);
BENCHMARK(BM_HandSpawnOwned);

// Best-of-seven nanoseconds per call.
double per_call(const char* fn) {
  world& w = the_world();
  const int n = 200000;
  double best = 1e30;
  for (int rep = 0; rep < 7; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    w.run(fn, n);
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
  }
  return best;
}

// The floor every bound call stands on: one ffi_call through a prepared
// interface into a function doing the move, with no Lua around it.
__attribute__((noinline)) void move_thunk(bench::pMover* m, float dx, float dy) { m->move(dx, dy); }

double ffi_call_alone() {
  ffi_cif cif;
  ffi_type* types[3] = {&ffi_type_pointer, &ffi_type_float, &ffi_type_float};
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 3, &ffi_type_void, types) != FFI_OK) return 0;
  bench::pMover m;
  bench::pMover* self = &m;
  float dx = 1.5f, dy = 2.5f;
  void* values[3] = {&self, &dx, &dy};
  const int n = 2000000;
  double best = 1e30;
  for (int rep = 0; rep < 7; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) ffi_call(&cif, FFI_FN(move_thunk), nullptr, values);
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
  }
  benchmark::DoNotOptimize(m.x);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double bm = per_call("run_move"), hm = per_call("run_hand_move");
  double bs = per_call("run_spawn"), hs = per_call("run_hand_spawn");
  std::printf("member call (float, float): bound %.1f ns, hand-written %.1f ns, ratio %.2f\n", bm, hm,
              bm / hm);
  const double ff = ffi_call_alone();
  std::printf("  of which ffi_call alone:  %.1f ns (%.2f of the hand-written call)\n", ff, ff / hm);
  std::printf("owned object result:        bound %.1f ns, hand-written %.1f ns, ratio %.2f\n", bs, hs,
              bs / hs);
  benchmark::Shutdown();
  return 0;
}
