// Bunnymark: N sprites of one 32x32 texture, moved from Lua every frame and
// bounced at the edges (bench/bunnymark/start.lua), on the zelko program at
// 1024x768 with refreshes as fast as they come, headless and, when Xvfb is
// installed, in a window on a private Xvfb; for each N given (default 10000
// 30000) the wall milliseconds per frame from frame 30 to frame 150 and the
// main thread's CPU milliseconds over the same frames (read from /proc as
// the markers arrive). When love is installed, the same load on LÖVE
// (bench/love_bunny, on the same Xvfb, reporting its own main thread's CPU)
// runs in the same go, with the ratios zelko / LÖVE; so does the bare
// driver on the same quads (bench/gl_floor_bench). ZELKO_BUNNY_RUNS
// (default 3) interleaved rounds, medians.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bunny_pixels.h"
#include "support/png_writer.h"

using namespace zelko::bench;

namespace {

namespace fs = std::filesystem;

constexpr int first_frame = 30;
constexpr int last_frame = 150;

// The bunny as a PNG file.
std::string bunny_png() { return zelko::test::write_png(bunny_pixels(), 32, 32, 4); }

// A bundle with the bunnymark start script; false (with a message) when a
// piece is missing.
bool make_bundle(const fs::path& dir, const std::string& src, const std::string& bin, int count) {
  const fs::path b = dir / "bundle";
  if (!write_file(dir / "src/xv/start.lua", read_file(src + "/bench/bunnymark/start.lua")) ||
      !write_file(b / "resource/bunny/bunny.png", bunny_png()) ||
      !write_file(b / "etc/config.json",
                  "{\"global\": {\"orientation\": \"landscape\", \"collect\": \"opengl\"},\n"
                  " \"bunnymark\": {\"count\": " + std::to_string(count) +
                      ", \"frames\": " + std::to_string(last_frame) + "}}\n")) {
    std::fprintf(stderr, "cannot write the bundle under %s\n", dir.c_str());
    return false;
  }
  return finish_bundle(dir, src, bin);
}

// One run's figures: milliseconds per frame, and the main thread's CPU
// milliseconds per frame (negative when unknown); ms negative when the run
// failed.
struct frame_figures {
  double ms = -1;
  double cpu_ms = -1;
};

// zelko headless (display empty) or in a window on the given X display.
frame_figures zelko_run(const std::string& bin, const fs::path& dir, const std::string& display) {
  const std::string marker = "bunnymark: frame ";
  std::vector<std::string> args = {bin + "/programs/zelko", "--fast", "--size", "1024x768", "--frames",
                                   "100000", "--bundle", (dir / "bundle").string(), "--documents",
                                   (dir / "docs").string()};
  std::vector<std::string> env;
  if (display.empty()) {
    args.insert(args.begin() + 1, "--headless");
  } else {
    env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
  }
  process_run r =
      run_process(args, {marker + std::to_string(first_frame), marker + std::to_string(last_frame)}, env);
  frame_figures f;
  if (!r.ok) {
    std::fprintf(stderr, "the zelko run (%s) failed:\n%s\n", display.empty() ? "headless" : "window",
                 r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0).c_str());
    return f;
  }
  f.ms = (r.marker_ms[1] - r.marker_ms[0]) / (last_frame - first_frame);
  if (r.marker_cpu_ms[0] >= 0 && r.marker_cpu_ms[1] >= 0)
    f.cpu_ms = (r.marker_cpu_ms[1] - r.marker_cpu_ms[0]) / (last_frame - first_frame);
  return f;
}

// The figures a run reports for itself (" ms_per_frame=" and
// "main_cpu_ms_per_frame=" on its last lines).
frame_figures reported_figures(const process_run& r) {
  frame_figures f;
  const std::string key = " ms_per_frame=", cpu_key = "main_cpu_ms_per_frame=";
  size_t at = r.output.rfind(key);
  if (!r.ok || at == std::string::npos) return f;
  f.ms = std::atof(r.output.c_str() + at + key.size());
  size_t cpu_at = r.output.rfind(cpu_key);
  if (cpu_at != std::string::npos) f.cpu_ms = std::atof(r.output.c_str() + cpu_at + cpu_key.size());
  return f;
}

frame_figures love_run(const std::string& peer, const std::string& display, int count) {
  return reported_figures(run_process({"timeout", "300", "love", peer},
                                      {}, {"DISPLAY=" + display, "BUNNIES=" + std::to_string(count),
                                           "FRAMES=" + std::to_string(last_frame), "ALSOFT_DRIVERS=null"},
                                      true));
}

// The bare driver on the same quads (bench/gl_floor_bench): what any
// program drawing them on its main thread spends there at least.
frame_figures floor_run(const std::string& bin, int count) {
  return reported_figures(
      run_process({"timeout", "300", bin + "/bench/gl_floor_bench", std::to_string(count)}, {}, {}, true));
}

// The medians of the runs that worked.
struct series {
  std::vector<double> ms, cpu;
  void add(const frame_figures& f) {
    if (f.ms < 0) return;
    ms.push_back(f.ms);
    if (f.cpu_ms >= 0) cpu.push_back(f.cpu_ms);
  }
  bool empty() const { return ms.empty(); }
};

void print_row(const char* who, const series& s, const series* peer) {
  if (s.empty()) {
    std::printf("  %-24s %10s\n", who, "failed");
    return;
  }
  const double ms = median(s.ms);
  std::printf("  %-24s %10.2f", who, ms);
  if (s.cpu.empty()) {
    std::printf(" %10s", "-");
  } else {
    std::printf(" %10.2f", median(s.cpu));
  }
  if (peer && !peer->empty()) {
    std::printf(" %8.2f", ms / median(peer->ms));
    if (!s.cpu.empty() && !peer->cpu.empty()) std::printf(" %8.2f", median(s.cpu) / median(peer->cpu));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = ZELKO_BINARY_DIR_DEFAULT;
  const std::string src = ZELKO_SOURCE_DIR_DEFAULT;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {10000, 30000};
  int runs = 3;
  if (const char* r = std::getenv("ZELKO_BUNNY_RUNS")) runs = std::max(1, std::atoi(r));

  const bool have_xvfb = on_path("Xvfb");
  const bool have_love = on_path("love");
  xvfb x;
  const bool display = have_xvfb && x.start("1280x1024x24");
  if (!have_xvfb) std::printf("Xvfb not installed: zelko headless alone\n");
  if (have_xvfb && !display) std::printf("Xvfb did not start: zelko headless alone\n");
  if (display && !have_love) std::printf("love not installed: zelko alone\n");
  const bool peer = display && have_love;

  std::printf("bunnymark, 1024x768, from frame %d to %d, median of %d interleaved rounds\n", first_frame,
              last_frame, runs);
  std::printf("  ms: wall milliseconds per frame; cpu: the main thread's CPU milliseconds per frame;\n"
              "  ratios against LÖVE (window under the same private Xvfb);\n"
              "  GL ES 2 alone: the same quads drawn by a bare EGL program (bench/gl_floor_bench),\n"
              "  the driver's own share of a main thread that draws them\n");
  int status = 0;
  for (int count : counts) {
    char tmpl[] = "/tmp/zelko-bunnymark-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    series headless, window, love, driver;
    if (make_bundle(dir, src, bin, count)) {
      for (int i = 0; i < runs; ++i) {
        headless.add(zelko_run(bin, dir, ""));
        if (display) window.add(zelko_run(bin, dir, x.display));
        if (peer) love.add(love_run(src + "/bench/love_bunny", x.display, count));
        driver.add(floor_run(bin, count));
      }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    const std::string title = std::to_string(count) + " sprites";
    std::printf("%-26s %10s %10s %8s %8s\n", title.c_str(), "ms", "cpu", "ms/LÖVE", "cpu/LÖVE");
    print_row("zelko headless", headless, peer ? &love : nullptr);
    if (display) print_row("zelko window (Xvfb)", window, peer ? &love : nullptr);
    if (peer) print_row("LÖVE window (Xvfb)", love, nullptr);
    print_row("GL ES 2 alone, headless", driver, peer ? &love : nullptr);
    if (headless.empty() || (display && window.empty())) status = 1;
    std::fflush(stdout);
  }
  return status;
}
