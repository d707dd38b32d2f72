// Music start: what a game's refresh costs when it starts a long track or a
// long effect. The real `zelko --headless` program runs a small bench
// bundle (bench/music_start/start.lua) paced at 60 refreshes a second; at
// refresh 30 the script starts one sound through zelko.playMusic (or
// zelko.playSound for the effect) and notes the longest wall-clock gap
// between refreshes before and after the start, the main thread's CPU time
// in that longest refresh, whether the sound plays at the end, and the
// resident memory before the start and at the end.
//
// The files are made here, by their own encoders (tools/tone_encoder.h):
//   ogg-3min   3 minutes of Ogg Vorbis through playMusic
//   mp3-3min   3 minutes of MP3 through playMusic
//   flac-3min  3 minutes of FLAC through playMusic
//   ogg-60s    60 seconds of Ogg Vorbis through playSound
//   ogg-27min  27 minutes of Ogg Vorbis through playMusic (longer than a
//              sound may take decoded)
//   cache-21   21 effects of Ogg Vorbis, 1 to 3 minutes (60, 66, ... 180
//              s: 424 MiB of sound at 44.1 kHz 16-bit stereo), through
//              playSound, each stopped at once; the run ends two seconds
//              after the last of them is decoded, while the sound cache
//              holds them all (their files' bytes too) and nothing plays
// and files at a sample rate of 1 Hz, which no sound has, through playMusic
// (the stream reader would convert each piece it reads into gigabytes):
//   wav-1hz     1 MiB of 16-bit mono WAV
//   wav-1hz-2k  2 KB of it
//   flac-1hz    about 1 MiB of FLAC
//   aiff-1hz    1 MiB of 16-bit mono AIFF
// Besides the gaps: the process's peak resident memory above what it held
// at the start of the sound, and the heap in use (glibc's mallinfo2: blocks
// handed out and not given back) at the end above what it was at the start.
//
//   music_start_bench [--zelko PROGRAM] [--runs R] [--only a,b,...] [--frames N]
//
// --zelko runs another build's program on the same bundle (an older build,
// for the figures before a change); R runs of each (default 3), one after
// the other. Exit status 0 when every run ended with its result line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "tone_encoder.h"

using namespace zelko::bench;

namespace {

namespace fs = std::filesystem;

struct bench_case {
  std::string name;
  std::string kind;  // encoder
  double seconds;
  double quality;
  std::string mode;  // "music", "effect" or "cache"
  int channels = 2;
  int rate = 0;      // the encoder's own when 0
  // Mode cache: this many files, their lengths spread evenly from seconds
  // to last_seconds.
  int files = 1;
  double last_seconds = 0;
  // The refresh by which the run ends (0: the bench's --frames).
  int frames = 0;
};

struct run_result {
  bool ok = false;
  double before_gap = 0, after_gap = 0, cpu = 0;
  int at = 0;
  bool playing = false;
  long rss_before = 0, rss_end = 0, peak = 0;
  long heap_before = 0, heap_end = 0;
  std::string failure;
};

run_result run_once(const std::string& zelko, const fs::path& bundle, const fs::path& docs, const bench_case& c,
                    const std::string& names, int frames) {
  run_result r;
  std::error_code ec;
  fs::remove_all(docs, ec);
  fs::create_directories(docs, ec);
  const std::vector<std::string> args = {zelko, "--headless", "--frames", std::to_string(frames + 30),
                                         "--bundle", bundle.string(), "--documents", docs.string()};
  const std::vector<std::string> env = {"musicbench_file=" + names, "musicbench_mode=" + c.mode,
                                        "musicbench_frames=" + std::to_string(frames), "SDL_AUDIODRIVER=dummy"};
  process_run p = run_process(args, {"musicbench: result"}, env);
  const size_t at = p.output.find("musicbench: result");
  char playing[8] = "";
  if (at == std::string::npos ||
      std::sscanf(p.output.c_str() + at,
                  "musicbench: result before_gap_ms %lf after_gap_ms %lf at %d cpu_ms %lf playing %7s rss_before_kb "
                  "%ld rss_end_kb %ld heap_before_kb %ld heap_end_kb %ld",
                  &r.before_gap, &r.after_gap, &r.at, &r.cpu, playing, &r.rss_before, &r.rss_end, &r.heap_before,
                  &r.heap_end) != 9) {
    const size_t tail = p.output.size() > 2000 ? p.output.size() - 2000 : 0;
    r.failure = "no result line; the run's last output:\n" + p.output.substr(tail);
    return r;
  }
  r.playing = std::string(playing) == "true";
  r.peak = p.peak_rss_kb;
  r.ok = true;
  // What the program said about the sound (a refusal, say).
  const std::vector<std::string> errors = error_lines(p.output, "sound");
  if (!errors.empty()) r.failure = errors.back();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = ZELKO_BINARY_DIR_DEFAULT;
  const std::string src = ZELKO_SOURCE_DIR_DEFAULT;
  program_options options;
  int frames = 150;
  for (int i = 1; i < argc; ++i) {
    if (options.take(argc, argv, i)) continue;
    if (std::string(argv[i]) == "--frames" && i + 1 < argc) {
      frames = std::max(60, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: music_start_bench [--zelko PROGRAM] [--runs R] [--only a,b,...] [--frames N]\n"
                   "  cases: ogg-3min mp3-3min flac-3min ogg-60s ogg-27min wav-1hz wav-1hz-2k flac-1hz aiff-1hz\n"
                   "         cache-21\n");
      return 2;
    }
  }
  std::vector<bench_case> cases = {
      {"ogg-3min", "ogg", 180, 0.0, "music"},    {"mp3-3min", "mp3", 180, 0.6, "music"},
      {"flac-3min", "flac", 180, 0.0, "music"},  {"ogg-60s", "ogg", 60, 0.0, "effect"},
      {"ogg-27min", "ogg", 1620, 0.0, "music"},
      // A sample a second: 524,288 seconds of 16-bit mono are 1 MiB.
      {"wav-1hz", "wav", 524288, 0.0, "music", 1, 1},  {"wav-1hz-2k", "wav", 1000, 0.0, "music", 1, 1},
      {"flac-1hz", "flac", 524288, 0.0, "music", 1, 1}, {"aiff-1hz", "aiff", 524288, 0.0, "music", 1, 1},
      // A minute of refreshes to decode them in.
      {"cache-21", "ogg", 60, 0.0, "cache", 2, 0, 21, 180, 3600},
  };
  if (!choose_cases(cases, options.only, "music_start_bench")) return 2;
  fs::path work;
  if (!make_bench_bundle("music", "bench/music_start/start.lua", src, bin, &work)) return 1;
  std::printf("music start: %s, headless, paced; the sound starts at refresh 30; %d runs each\n",
              options.zelko.c_str(), options.runs);
  std::printf("%-10s %-7s %9s %14s %14s %10s %8s %14s %14s %14s\n", "case", "way", "file KB", "gap before ms",
              "gap after ms", "cpu ms", "playing", "rss grown KB", "peak above KB", "heap grown KB");
  std::fflush(stdout);
  int status = 0;
  for (const bench_case& c : cases) {
    // The case's files, as the script names them ("music:a.ogg,music:b.ogg"
    // for mode cache), and their bytes in all.
    std::string names, error;
    size_t file_bytes = 0;
    bool made = true;
    for (int k = 0; k < c.files && made; ++k) {
      const double seconds = c.files > 1 ? c.seconds + (c.last_seconds - c.seconds) * k / (c.files - 1) : c.seconds;
      const std::string bytes = zelko::tools::encode_tone(c.kind, seconds, c.channels, c.quality, &error, c.rate);
      const std::string file = c.files > 1 ? c.name + "-" + std::to_string(k + 1) : c.name;
      made = !bytes.empty() && write_file(work / "bundle/resource/music" / (file + "." + c.kind), bytes);
      names += (k ? ",music:" : "music:") + file + "." + c.kind;
      file_bytes += bytes.size();
    }
    if (!made) {
      std::printf("%-10s cannot make the file: %s\n", c.name.c_str(), error.empty() ? "not written" : error.c_str());
      status = 1;
      continue;
    }
    for (int i = 0; i < options.runs; ++i) {
      const run_result r = run_once(options.zelko, work / "bundle", work / "docs", c, names, c.frames ? c.frames : frames);
      if (!r.ok) {
        std::printf("%-10s failed: %s\n", c.name.c_str(), r.failure.c_str());
        status = 1;
        continue;
      }
      std::printf("%-10s %-7s %9zu %14.1f %11.1f@%-2d %10.1f %8s %14ld %14ld %14ld%s%s\n", c.name.c_str(),
                  c.mode.c_str(), file_bytes / 1024, r.before_gap, r.after_gap, r.at, r.cpu, r.playing ? "yes" : "no",
                  r.rss_end - r.rss_before, r.peak - r.rss_before, r.heap_end - r.heap_before,
                  r.failure.empty() ? "" : "  ", r.failure.c_str());
      std::fflush(stdout);
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return status;
}
