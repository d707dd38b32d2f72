// Bunnymark: N sprites of one 32x32 texture, moved from Lua every frame and
// bounced at the edges (bench/bunnymark/start.lua), on the zelko program
// headless at 1024x768 with refreshes as fast as they come; milliseconds per
// frame from frame 30 to frame 150, for each N given (default 1000 10000
// 30000). When love and Xvfb are installed, the same load on LÖVE
// (bench/love_bunny, under a private Xvfb) runs in the same go, with the
// ratio zelko / LÖVE. ZELKO_BUNNY_RUNS (default 3) runs of each, median.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "support/png_writer.h"

using namespace zelko::bench;

namespace {

namespace fs = std::filesystem;

constexpr int first_frame = 30;
constexpr int last_frame = 150;

// The bunny: the peer's gradient (red across, green down, blue half).
std::string bunny_png() {
  std::vector<uint8_t> px(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &px[static_cast<size_t>(y * 32 + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / 32);
      p[1] = static_cast<uint8_t>(y * 255 / 32);
      p[2] = 128;
      p[3] = 255;
    }
  }
  return zelko::test::write_png(px, 32, 32, 4);
}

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

// Milliseconds per frame of one zelko run, or a negative number.
double zelko_run(const std::string& bin, const fs::path& dir) {
  const std::string marker = "bunnymark: frame ";
  process_run r = run_process(
      {bin + "/programs/zelko", "--headless", "--fast", "--size", "1024x768", "--frames", "100000",
       "--bundle", (dir / "bundle").string(), "--documents", (dir / "docs").string()},
      {marker + std::to_string(first_frame), marker + std::to_string(last_frame)}, {});
  if (!r.ok) {
    std::fprintf(stderr, "the zelko run failed:\n%s\n", r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0).c_str());
    return -1;
  }
  return (r.marker_ms[1] - r.marker_ms[0]) / (last_frame - first_frame);
}

// Milliseconds per frame the peer reports, or a negative number.
double love_run(const std::string& peer, const std::string& display, int count) {
  process_run r = run_process({"timeout", "300", "love", peer},
                              {}, {"DISPLAY=" + display, "BUNNIES=" + std::to_string(count),
                                   "FRAMES=" + std::to_string(last_frame), "ALSOFT_DRIVERS=null"},
                              true);
  const std::string key = "ms_per_frame=";
  size_t at = r.output.rfind(key);
  if (!r.ok || at == std::string::npos) return -1;
  return std::atof(r.output.c_str() + at + key.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = ZELKO_BINARY_DIR_DEFAULT;
  const std::string src = ZELKO_SOURCE_DIR_DEFAULT;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1000, 10000, 30000};
  int runs = 3;
  if (const char* r = std::getenv("ZELKO_BUNNY_RUNS")) runs = std::max(1, std::atoi(r));

  const bool have_love = on_path("love") && on_path("Xvfb");
  xvfb x;
  const bool peer = have_love && x.start("1280x1024x24");
  if (!have_love) std::printf("LÖVE: love or Xvfb not installed; zelko alone\n");
  if (have_love && !peer) std::printf("LÖVE: Xvfb did not start; zelko alone\n");

  std::printf("bunnymark, 1024x768, ms per frame from frame %d to %d (median of %d)\n", first_frame,
              last_frame, runs);
  std::printf("%8s %10s %10s %8s\n", "sprites", "zelko", "LÖVE", "ratio");
  int status = 0;
  for (int count : counts) {
    char tmpl[] = "/tmp/zelko-bunnymark-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    std::vector<double> z, l;
    if (make_bundle(dir, src, bin, count)) {
      for (int i = 0; i < runs; ++i) {
        double ms = zelko_run(bin, dir);
        if (ms < 0) break;
        z.push_back(ms);
        if (peer) {
          double lm = love_run(src + "/bench/love_bunny", x.display, count);
          if (lm > 0) l.push_back(lm);
        }
      }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (z.empty()) {
      status = 1;
      continue;
    }
    const double zm = median(z);
    if (l.empty()) {
      std::printf("%8d %10.2f %10s %8s\n", count, zm, "-", "-");
    } else {
      const double lm = median(l);
      std::printf("%8d %10.2f %10.2f %8.2f\n", count, zm, lm, zm / lm);
    }
    std::fflush(stdout);
  }
  return status;
}
