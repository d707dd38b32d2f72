// Process start to the first presented frame: the zelko program, headless,
// on the built demo bundle. Each iteration spawns the program and stops the
// clock when it reports its first presented frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace {

#ifndef ZELKO_BINARY_DIR_DEFAULT
#define ZELKO_BINARY_DIR_DEFAULT "build"
#endif

void BM_StartToFirstFrame(benchmark::State& state) {
  std::string bin = ZELKO_BINARY_DIR_DEFAULT;
  std::string zelko = bin + "/programs/zelko";
  std::string docs = bin + "/bench-documents";
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const char* argv[] = {zelko.c_str(), "--headless", "--fast", "--frames", "3",
                          "--documents", docs.c_str(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, zelko.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      state.SkipWithError("cannot start the zelko program (build it first)");
      return;
    }
    std::string seen;
    char buf[4096];
    bool found = false;
    ssize_t n;
    while (!found && (n = read(out[0], buf, sizeof buf)) > 0) {
      seen.append(buf, static_cast<size_t>(n));
      found = seen.find("first frame presented") != std::string::npos;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    while (read(out[0], buf, sizeof buf) > 0) {
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!found) {
      state.SkipWithError("the program ended without presenting a frame");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
