// Click latency: how long a game's button click takes to reach the mixer
// after the script plays it, idle and while the loader is busy. The real
// `zelko --headless` program runs a small bench bundle
// (bench/sound_click/start.lua) paced at 60 refreshes a second, with a shim
// preloaded (bench/sound_click/mixer_play_shim.c, LD_PRELOAD) that notes
// each time the mixer is asked to play a chunk. A click's latency runs from
// just before the script's zelko.playSound(name, false) call to the
// mixer's play; a click "inside" started before the call returned.
//
// Cases, each timing several clicks a run (the next click once the one
// before it reached the mixer):
//   idle-cached     a 0.3 s click played once and let finish (its first play
//                   reads it), then played again every 11 refreshes: cache
//                   hits
//   idle-first      the first play of a name, every 21 refreshes (names not
//                   cached): the ordinary first play
//   behind-images   the click cached first; 32 large PNG images loaded as
//                   textures (decoded on the loader's threads), the click
//                   played right after starting them and again every 7
//                   refreshes while they load
//   behind-effects  the click cached first; 12 long effects (60 s of Ogg
//                   Vorbis each, distinct names, not cached) started, the
//                   click played right after and again every 7 refreshes
//
//   sound_click_bench [--zelko PROGRAM] [--runs R] [--only a,b,...] [--clicks N]
//
// --zelko runs another build's program on the same bundle (an older build,
// for the figures before a change); R runs of each case (default 3), one
// after the other. The files are made here: the sounds by their own
// encoders (tools/tone_encoder.h), the images by the tests' PNG writer.
// Exit status 0 when every run timed all its clicks.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_process.h"
#include "support/png_writer.h"
#include "tone_encoder.h"

#ifndef ZELKO_CLICK_SHIM
#define ZELKO_CLICK_SHIM ""
#endif

using namespace zelko::bench;

namespace {

namespace fs = std::filesystem;

constexpr int image_count = 32, image_side = 2048;
constexpr int effect_count = 12, first_names = 32;

struct run_result {
  bool ok = false;
  int clicks = 0, resolved = 0, inside = 0;
  std::vector<double> latency;  // ms, in click order
  std::vector<double> since;    // ms from the start of the load to each click
  int effects = 0;              // long effects that reached the mixer
  double last_effect = -1;      // ms from their start to the last one's play
  std::string failure;
};

std::vector<double> parse_list(const std::string& text) {
  std::vector<double> out;
  for (const std::string& part : split_names(text))
    if (part != "-") out.push_back(std::atof(part.c_str()));
  return out;
}

run_result run_once(const std::string& zelko, const std::string& shim, const fs::path& bundle, const fs::path& docs,
                    const std::string& name, int clicks) {
  run_result r;
  std::error_code ec;
  fs::remove_all(docs, ec);
  fs::create_directories(docs, ec);
  const int deadline = 1500;
  const std::vector<std::string> args = {zelko, "--headless", "--frames", std::to_string(deadline + 100),
                                         "--bundle", bundle.string(), "--documents", docs.string()};
  const std::vector<std::string> env = {"clickbench_case=" + name, "clickbench_clicks=" + std::to_string(clicks),
                                        "clickbench_images=" + std::to_string(image_count),
                                        "clickbench_effects=" + std::to_string(effect_count),
                                        "clickbench_deadline=" + std::to_string(deadline),
                                        "SDL_AUDIODRIVER=dummy", "LD_PRELOAD=" + shim};
  process_run p = run_process(args, {"clickbench: result"}, env);
  const size_t at = p.output.find("clickbench: result");
  const size_t end = at == std::string::npos ? at : p.output.find('\n', at);
  const std::string line = at == std::string::npos ? "" : p.output.substr(at, end - at);
  char latency[4096] = "", since[4096] = "";
  const size_t fields = line.find(" clicks ");
  if (fields == std::string::npos ||
      std::sscanf(line.c_str() + fields,
                  " clicks %d resolved %d inside %d latency_ms %4095s since_ms %4095s effects %d last_effect_ms %lf",
                  &r.clicks, &r.resolved, &r.inside, latency, since, &r.effects, &r.last_effect) != 7) {
    const size_t tail = p.output.size() > 2000 ? p.output.size() - 2000 : 0;
    r.failure = line.empty() ? "no result line; the run's last output:\n" + p.output.substr(tail) : line;
    return r;
  }
  r.latency = parse_list(latency);
  r.since = parse_list(since);
  r.ok = r.resolved == r.clicks && r.clicks == clicks;
  if (!r.ok) r.failure = "only " + std::to_string(r.resolved) + " of " + std::to_string(clicks) + " clicks played";
  // What the program said about a sound it did not play.
  for (const std::string& said : error_lines(p.output, "sound")) r.failure += (r.failure.empty() ? "" : "; ") + said;
  return r;
}

// The file at `to` holds the same bytes as `from` (a hard link when the
// file system has them).
bool same_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// A photograph-sized RGBA picture whose pixels vary enough that its PNG
// takes real time to inflate: gradients with a little noise.
std::string large_png() {
  std::vector<uint8_t> pixels(static_cast<size_t>(image_side) * image_side * 4);
  uint32_t seed = 12345;
  for (int y = 0; y < image_side; ++y) {
    for (int x = 0; x < image_side; ++x) {
      seed = seed * 1664525u + 1013904223u;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * image_side + x) * 4];
      p[0] = static_cast<uint8_t>(x / 8 + (seed >> 28));
      p[1] = static_cast<uint8_t>(y / 8 + ((seed >> 24) & 15));
      p[2] = static_cast<uint8_t>((x + y) / 16 + ((seed >> 20) & 15));
      p[3] = 255;
    }
  }
  return zelko::test::write_png(pixels, image_side, image_side, 4);
}

// The bundle's sound and image files; false, with a message, when one
// cannot be made.
bool make_files(const fs::path& bundle) {
  const fs::path sound = bundle / "resource/sound", image = bundle / "resource/image";
  std::string error;
  const std::string click = zelko::tools::encode_tone("wav", 0.3, 2, 0.0, &error);
  const std::string effect = zelko::tools::encode_tone("ogg", 60, 2, 0.0, &error);
  if (click.empty() || effect.empty()) {
    std::fprintf(stderr, "sound_click_bench: cannot make the sounds: %s\n", error.c_str());
    return false;
  }
  bool ok = write_file(sound / "click.wav", click) && same_file(sound / "click.wav", sound / "warm.wav") &&
            write_file(sound / "long01.ogg", effect) && write_file(image / "big01.png", large_png());
  char name[32];
  for (int i = 0; ok && i < first_names; ++i) {
    std::snprintf(name, sizeof name, "first%02d.wav", i);
    ok = same_file(sound / "click.wav", sound / name);
  }
  for (int i = 2; ok && i <= effect_count; ++i) {
    std::snprintf(name, sizeof name, "long%02d.ogg", i);
    ok = same_file(sound / "long01.ogg", sound / name);
  }
  for (int i = 2; ok && i <= image_count; ++i) {
    std::snprintf(name, sizeof name, "big%02d.png", i);
    ok = same_file(image / "big01.png", image / name);
  }
  if (!ok) std::fprintf(stderr, "sound_click_bench: cannot write the files under %s\n", bundle.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = ZELKO_BINARY_DIR_DEFAULT;
  const std::string src = ZELKO_SOURCE_DIR_DEFAULT;
  const std::string shim = ZELKO_CLICK_SHIM;
  program_options options;
  int clicks = 10;
  const std::vector<std::string> cases = {"idle-cached", "idle-first", "behind-images", "behind-effects"};
  for (int i = 1; i < argc; ++i) {
    if (options.take(argc, argv, i)) continue;
    if (std::string(argv[i]) == "--clicks" && i + 1 < argc) {
      clicks = std::clamp(std::atoi(argv[++i]), 1, first_names);
    } else {
      std::fprintf(stderr,
                   "usage: sound_click_bench [--zelko PROGRAM] [--runs R] [--only a,b,...] [--clicks N]\n"
                   "  cases: idle-cached idle-first behind-images behind-effects\n");
      return 2;
    }
  }
  for (const std::string& name : options.only) {
    if (std::find(cases.begin(), cases.end(), name) == cases.end()) {
      std::fprintf(stderr, "sound_click_bench: unknown case %s\n", name.c_str());
      return 2;
    }
  }
  if (shim.empty() || access(shim.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "sound_click_bench: the mixer shim %s is missing (build the bench)\n", shim.c_str());
    return 1;
  }

  char tmpl[] = "/tmp/zelko-click-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path work = tmpl;
  if (!script_bundle(work, src, bin, "bench/sound_click/start.lua") || !make_files(work / "bundle")) {
    std::error_code ec;
    fs::remove_all(work, ec);
    return 1;
  }
  std::printf("click latency: %s, headless, paced; %d clicks a run, %d runs each; ms from just before\n"
              "zelko.playSound to the mixer's play; \"inside\": clicks that started before the call returned\n",
              options.zelko.c_str(), clicks, options.runs);
  std::printf("%-15s %4s %9s %9s %9s %9s %8s  %s\n", "case", "run", "first ms", "min ms", "median ms", "max ms",
              "inside", "every click (ms)");
  std::fflush(stdout);
  int status = 0;
  for (const std::string& name : cases) {
    if (!options.runs_case(name)) continue;
    for (int i = 0; i < options.runs; ++i) {
      const run_result r = run_once(options.zelko, shim, work / "bundle", work / "docs", name, clicks);
      if (!r.ok) status = 1;
      if (r.latency.empty()) {
        std::printf("%-15s %4d failed: %s\n", name.c_str(), i + 1, r.failure.c_str());
        std::fflush(stdout);
        continue;
      }
      // Each click also says when it was played (latency@when), in ms from
      // the start of the timed part: the first click, or behind a load the
      // start of the load just before it.
      std::string every;
      char one[48];
      for (size_t k = 0; k < r.latency.size(); ++k) {
        if (k < r.since.size()) {
          std::snprintf(one, sizeof one, "%s%.2f@%.0f", k ? " " : "", r.latency[k], r.since[k]);
        } else {
          std::snprintf(one, sizeof one, "%s%.2f", k ? " " : "", r.latency[k]);
        }
        every += one;
      }
      if (r.effects > 0) {
        std::snprintf(one, sizeof one, "  (%d effects played, the last at %.0f)", r.effects, r.last_effect);
        every += one;
      }
      const auto [low, high] = std::minmax_element(r.latency.begin(), r.latency.end());
      std::printf("%-15s %4d %9.2f %9.2f %9.2f %9.2f %5d/%-2d  %s%s%s\n", name.c_str(), i + 1, r.latency.front(),
                  *low, median(r.latency), *high, r.inside, r.clicks, every.c_str(),
                  r.failure.empty() ? "" : "  ", r.failure.c_str());
      std::fflush(stdout);
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return status;
}
