// Start-up and exit of the zelko program, headless on the built demo bundle
// with a fresh Documents folder: process start to the first presented frame
// (drawn by the first logic step, on the second refresh), and process start
// to exit after that frame. When love and Xvfb are
// installed, the same run of LÖVE (bench/love_quit: one frame, announced on
// standard error when presented, then quit; audio on OpenAL's null driver)
// is timed beside it, both figures with their ratios.
// Each figure is the median of the runs (ZELKO_START_RUNS, default 7).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_process.h"

using namespace zelko::bench;

int main() {
  const std::string bin = ZELKO_BINARY_DIR_DEFAULT;
  const std::string src = ZELKO_SOURCE_DIR_DEFAULT;
  const std::string zelko = bin + "/programs/zelko";
  int runs = 7;
  if (const char* r = std::getenv("ZELKO_START_RUNS")) runs = std::max(1, std::atoi(r));

  std::vector<double> first, whole, teardown;
  for (int i = 0; i < runs; ++i) {
    const std::string docs = bin + "/bench-documents-" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);  // a fresh Documents folder every run
    // The first logic step, which draws the first frame, runs on the second
    // refresh.
    process_run t = run_process({zelko, "--headless", "--frames", "2", "--fast", "--documents", docs},
                                {"first frame presented"}, {});
    std::filesystem::remove_all(docs, ec);
    if (!t.ok) {
      std::fprintf(stderr, "zelko did not start, present and exit cleanly (build it first)\n");
      return 1;
    }
    first.push_back(t.marker_ms[0]);
    whole.push_back(t.exit_ms);
    teardown.push_back(t.exit_ms - t.marker_ms[0]);
  }
  const double z_first = median(first), z_whole = median(whole), z_down = median(teardown);
  std::printf("zelko --headless --frames 2 --fast (median of %d)\n", runs);
  std::printf("  first frame presented  %8.1f ms\n", z_first);
  std::printf("  process exited         %8.1f ms\n", z_whole);
  std::printf("  after the first frame  %8.1f ms (%.0f%% of the whole)\n", z_down,
              100.0 * z_down / z_whole);

  if (!on_path("love") || !on_path("Xvfb")) {
    std::printf("LÖVE: love or Xvfb not installed; no comparison\n");
    return 0;
  }
  xvfb x;
  if (!x.start()) {
    std::printf("LÖVE: Xvfb did not start; no comparison\n");
    return 0;
  }
  std::vector<double> love_first, love;
  for (int i = 0; i < runs; ++i) {
    process_run t = run_process({"love", src + "/bench/love_quit"}, {"first frame presented"},
                                {"DISPLAY=" + x.display, "ALSOFT_DRIVERS=null"});
    if (!t.ok) {
      std::printf("LÖVE: the run failed; no comparison\n");
      return 0;
    }
    love_first.push_back(t.marker_ms[0]);
    love.push_back(t.exit_ms);
  }
  const double l_first = median(love_first), l_whole = median(love);
  std::printf("love bench/love_quit under Xvfb (median of %d)\n", runs);
  std::printf("  first frame presented  %8.1f ms\n", l_first);
  std::printf("  process exited         %8.1f ms\n", l_whole);
  std::printf("ratio zelko / LÖVE, start to first presented frame: %.2f\n", z_first / l_first);
  std::printf("ratio zelko / LÖVE, whole process:                  %.2f\n", z_whole / l_whole);
  return 0;
}
