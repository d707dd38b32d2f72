// Soak: does the zelko program stay level over a long run? Headless runs of
// many refreshes, each logging its resident memory every 1000 refreshes
// (bench/soak/probe.lua, run as the start script in front of the game's own):
//   demo-paced  the built demo bundle, refreshes paced at 60 a second;
//   demo-fast   the same, refreshes back to back (--fast);
//   churn-fast  bench/soak/churn.lua, which makes and drops `total` (default
//               100000) plain nodes, texts, sprites and pictures over its
//               frames, one logic step a refresh, --fast;
//   churn-paced the same, paced.
// For each run: resident memory at refresh 3000 and at the end, the slope
// (least squares over the samples from refresh 3000 on) in KB per 1000
// refreshes, and the growth from refresh 3000 to the end. Targets: every run
// ends within 5% of its value at refresh 3000; the fast demo ends within 1.3
// times the paced one.
//
//   soak_bench [--frames N] [--runs R] [--total T] [--only a,b,...] [--serial]
//              [--logs DIR]
//
// N defaults to 30000 refreshes (a paced run then takes 500 s); R (default 1)
// runs of each kind; by default every run of every kind goes at once (paced
// runs mostly wait), --serial runs them one after the other; --logs keeps
// each run's output as DIR/<kind>-<n>.log. Exit status 0
// when every run finished and met its targets.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "support/image_fixtures.h"
#include "support/png_writer.h"

using namespace zelko::bench;

namespace {

namespace fs = std::filesystem;

constexpr long first_sample = 3000;
constexpr double growth_limit = 0.05;
constexpr double fast_over_paced_limit = 1.3;

// A 4-frame pack of 16 x 16 PNG frames in four colours.
std::string walk_pack() {
  zelko::test::kxi_pack p;
  p.version = 18;
  p.encoding = 2;
  p.speed = 6;
  p.width = p.height = 16;
  const uint32_t colours[] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFF00FF};
  for (uint32_t c : colours) {
    std::vector<uint8_t> px(16 * 16 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = static_cast<uint8_t>(c >> 24), px[i + 1] = static_cast<uint8_t>(c >> 16);
      px[i + 2] = static_cast<uint8_t>(c >> 8), px[i + 3] = static_cast<uint8_t>(c);
    }
    zelko::test::kxi_frame f;
    f.w = f.h = 16;
    f.data = zelko::test::write_png(px, 16, 16, 4);
    p.frames.push_back(f);
  }
  return zelko::test::build_kxi(p);
}

// The churn bundle: the probe as start script in front of churn.lua, the
// demo's shaders and fonts, a frame pack and an image.
bool make_churn_bundle(const fs::path& dir, const std::string& src, const std::string& bin, long frames,
                       long total) {
  const fs::path b = dir / "bundle";
  if (!write_file(dir / "src/soak_probe.lua", bench_script(src, "bench/soak/probe.lua")) ||
      !write_file(dir / "src/xv/start.lua", read_file(src + "/bench/soak/churn.lua")) ||
      !write_file(b / "resource/soak/walk.kxi", walk_pack()) ||
      !write_file(b / "resource/soak/tile.png",
                  zelko::test::write_png(zelko::test::pattern_rgba(24, 24), 24, 24, 4)) ||
      !write_file(b / "etc/config.json",
                  "{\"global\": {\"orientation\": \"landscape\", \"collect\": \"opengl\"},\n"
                  " \"soak\": {\"total\": " + std::to_string(total) + ", \"frames\": " +
                      std::to_string(frames) + "}}\n")) {
    std::fprintf(stderr, "cannot write the bundle under %s\n", dir.c_str());
    return false;
  }
  return finish_bundle(dir, src, bin);
}

struct run_kind {
  std::string name;
  bool churn;
  bool fast;
};

struct soak_result {
  std::string name;
  bool ok = false;
  std::string failure;
  std::map<long, long> rss_kb;  // refresh -> resident KB

  long at(long refresh) const {
    auto it = rss_kb.find(refresh);
    return it == rss_kb.end() ? -1 : it->second;
  }
  long end_refresh() const { return rss_kb.empty() ? 0 : rss_kb.rbegin()->first; }
  long end_kb() const { return rss_kb.empty() ? -1 : rss_kb.rbegin()->second; }
  // Least-squares slope over the samples from first_sample on, KB per 1000
  // refreshes.
  double slope() const {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [r, kb] : rss_kb) {
      if (r < first_sample) continue;
      const double x = static_cast<double>(r) / 1000.0, y = static_cast<double>(kb);
      n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    return n < 2 || d == 0 ? 0 : (n * sxy - sx * sy) / d;
  }
  double growth() const {
    const long start = at(first_sample);
    return start > 0 ? static_cast<double>(end_kb() - start) / static_cast<double>(start) : 0;
  }
};

// One headless run with a fresh Documents folder; the probe's lines give the
// samples.
soak_result soak_run(const run_kind& kind, const std::string& bin, const fs::path& work, long frames,
                     int index, const std::string& logs) {
  soak_result r;
  r.name = kind.name;
  const fs::path docs = work / ("docs-" + kind.name + "-" + std::to_string(index));
  std::string bundle = bin + "/demo/bundle";
  if (kind.churn) {
    bundle = (work / "churn/bundle").string();
  } else if (!write_file(docs / "tmp/home/script/soak_probe.lua",
                         bench_script(ZELKO_SOURCE_DIR_DEFAULT, "bench/soak/probe.lua"))) {
    // The demo's scripts come from its resource database; the probe goes
    // into the Documents folder's downloaded scripts, searched first.
    r.failure = "cannot write the probe under " + docs.string();
    return r;
  }
  std::vector<std::string> args = {bin + "/programs/zelko", "--headless", "--frames", std::to_string(frames),
                                   "--bundle", bundle, "--documents", docs.string()};
  if (kind.fast) args.push_back("--fast");
  process_run p = run_process(args, {"soak: probe ready"}, {"global_start=script:soak_probe.lua"});
  if (!logs.empty()) write_file(fs::path(logs) / (kind.name + "-" + std::to_string(index) + ".log"), p.output);
  const std::string key = "soak: refresh ";
  for (size_t at = p.output.find(key); at != std::string::npos; at = p.output.find(key, at + 1)) {
    long refresh = 0, kb = 0;
    if (std::sscanf(p.output.c_str() + at + key.size(), "%ld rss %ld", &refresh, &kb) == 2)
      r.rss_kb[refresh] = kb;
  }
  r.ok = p.ok && r.end_refresh() == frames && r.at(first_sample) > 0;
  if (!r.ok) {
    const size_t tail = p.output.size() > 3000 ? p.output.size() - 3000 : 0;
    r.failure = "the run failed or logged no samples; its last output:\n" + p.output.substr(tail);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = ZELKO_BINARY_DIR_DEFAULT;
  const std::string src = ZELKO_SOURCE_DIR_DEFAULT;
  long frames = 30000, total = 100000;
  int runs = 1;
  bool serial = false;
  std::string logs;
  std::vector<std::string> only = {"demo-paced", "demo-fast", "churn-fast"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--frames" && has_value) {
      frames = std::atol(argv[++i]);
    } else if (a == "--runs" && has_value) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--total" && has_value) {
      total = std::atol(argv[++i]);
    } else if (a == "--only" && has_value) {
      only = split_names(argv[++i]);
    } else if (a == "--logs" && has_value) {
      logs = argv[++i];
    } else if (a == "--serial") {
      serial = true;
    } else {
      std::fprintf(stderr,
                   "usage: soak_bench [--frames N] [--runs R] [--total T] [--only a,b,...] [--serial]"
                   " [--logs DIR]\n"
                   "  kinds: demo-paced demo-fast churn-fast churn-paced\n");
      return 2;
    }
  }
  frames = frames / 1000 * 1000;
  if (frames <= first_sample) {
    std::fprintf(stderr, "soak_bench: --frames must be over %ld\n", first_sample);
    return 2;
  }
  const std::map<std::string, run_kind> kinds = {{"demo-paced", {"demo-paced", false, false}},
                                                 {"demo-fast", {"demo-fast", false, true}},
                                                 {"churn-fast", {"churn-fast", true, true}},
                                                 {"churn-paced", {"churn-paced", true, false}}};
  std::vector<run_kind> plan;
  bool any_churn = false;
  for (const std::string& name : only) {
    auto it = kinds.find(name);
    if (it == kinds.end()) {
      std::fprintf(stderr, "soak_bench: unknown kind %s\n", name.c_str());
      return 2;
    }
    for (int i = 0; i < runs; ++i) plan.push_back(it->second);
    any_churn = any_churn || it->second.churn;
  }

  char tmpl[] = "/tmp/zelko-soak-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path work = tmpl;
  if (any_churn && !make_churn_bundle(work / "churn", src, bin, frames, total)) return 1;

  std::printf("soak: %ld refreshes, headless; resident KB at refresh %ld and at the end\n", frames,
              first_sample);
  std::fflush(stdout);
  std::vector<soak_result> results(plan.size());
  if (serial) {
    for (size_t i = 0; i < plan.size(); ++i) results[i] = soak_run(plan[i], bin, work, frames, static_cast<int>(i), logs);
  } else {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < plan.size(); ++i)
      threads.emplace_back([&, i] { results[i] = soak_run(plan[i], bin, work, frames, static_cast<int>(i), logs); });
    for (std::thread& t : threads) t.join();
  }
  std::error_code ec;
  fs::remove_all(work, ec);

  int status = 0;
  std::printf("%-12s %12s %12s %16s %9s %s\n", "run", "rss@3000 KB", "rss@end KB", "slope KB/1000", "growth",
              "target (<= 5%)");
  std::map<std::string, std::vector<long>> ends;
  for (const soak_result& r : results) {
    if (!r.ok) {
      std::printf("%-12s failed: %s\n", r.name.c_str(), r.failure.c_str());
      status = 1;
      continue;
    }
    const bool within = r.growth() <= growth_limit;
    std::printf("%-12s %12ld %12ld %16.1f %8.2f%% %s\n", r.name.c_str(), r.at(first_sample), r.end_kb(), r.slope(),
                r.growth() * 100.0, within ? "met" : "MISSED");
    if (!within) status = 1;
    ends[r.name].push_back(r.end_kb());
  }
  if (!ends["demo-paced"].empty() && !ends["demo-fast"].empty()) {
    std::vector<double> paced(ends["demo-paced"].begin(), ends["demo-paced"].end());
    std::vector<double> fast(ends["demo-fast"].begin(), ends["demo-fast"].end());
    const double ratio = median(fast) / median(paced);
    const bool within = ratio <= fast_over_paced_limit;
    std::printf("demo-fast / demo-paced at the end (medians): %.3f, target <= %.1f: %s\n", ratio,
                fast_over_paced_limit, within ? "met" : "MISSED");
    if (!within) status = 1;
  }
  return status;
}
