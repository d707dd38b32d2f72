// The end of a run while sounds still decode: how long the real
// `zelko --headless` program (paced, bench bundle bench/run_end/start.lua)
// takes to end once the game closes itself (zelko.sys.closeGame, which
// plays the window's half-second close animation first) or once it is sent
// SIGTERM, with long decodes in flight on the loader's workers, against the
// same run with nothing loading. Once the sounds have started, the bench
// waits until the process has read their files (its read bytes in /proc),
// so that decodes and header walks are what runs on the workers, and then
// either lets the script close the game (a file the script looks for each
// refresh) or sends the signal. Time from the script's "runend: now" line,
// logged right before closeGame, or from the signal, to the process's exit.
//
// Cases, each ended both ways:
//   none         nothing loading
//   effects      four 20-minute effects (two FLAC, two Ogg Vorbis) through
//                playSound, decoding on four workers
//   music-flac   a 60-minute FLAC through playMusic (its frames are walked
//                before the stream opens)
//
//   run_end_bench [--zelko PROGRAM]... [--runs R] [--only a,b,...]
//
// Each --zelko adds a program (an older build, for the figures before a
// change); all run the same files, made once by their own encoders
// (tools/tone_encoder.h). R runs of each (default 3). Exit status 0 when
// every run ended with status 0.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "tone_encoder.h"

using namespace zelko::bench;

namespace {

namespace fs = std::filesystem;

struct bench_case {
  std::string name;
  std::string sounds;    // the script's "sounds" list
  long long file_bytes;  // what reading their files takes (set once made)
};

// Bytes process pid has read so far (rchar of /proc/PID/io); -1 when gone.
long long bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    long long v = 0;
    io >> v;
    if (key == "rchar:") return v;
  }
  return -1;
}

// Milliseconds from "runend: now" (closing) or the signal to the exit;
// negative when the run failed.
double run_once(const std::string& zelko, const fs::path& bundle, const fs::path& docs, const bench_case& c,
                bool signal, std::string* failure) {
  std::error_code ec;
  fs::remove_all(docs, ec);
  fs::create_directories(docs, ec);
  const fs::path go = docs.parent_path() / "go";
  fs::remove(go, ec);
  const std::vector<std::string> args = {zelko, "--headless", "--frames", "100000", "--bundle", bundle.string(),
                                         "--documents", docs.string()};
  const std::vector<std::string> env = {"runend_sounds=" + c.sounds,
                                        std::string("runend_how=") + (signal ? "signal" : "close"),
                                        "runend_go=" + go.string(), "SDL_AUDIODRIVER=dummy"};
  clock_type::time_point signalled{};
  // A signalled run may end before the script sees the file.
  std::vector<std::string> markers = {"runend: started"};
  if (!signal) markers.push_back("runend: now");
  process_run p = run_process(args, markers, env, false, [&](size_t marker, pid_t pid) {
    if (marker != 0) return;
    // The files read (ten seconds at most), then a little more for the
    // workers to be well into what follows.
    const long long from = bytes_read(pid);
    const auto deadline = clock_type::now() + std::chrono::seconds(10);
    for (long long now = from; now >= 0 && now - from < c.file_bytes && clock_type::now() < deadline;
         now = bytes_read(pid)) {
      usleep(2000);
    }
    usleep(20000);
    write_file(go, "go");
    if (signal) {
      signalled = clock_type::now();
      kill(pid, SIGTERM);
    }
  });
  if (!p.ok) {
    const size_t tail = p.output.size() > 2000 ? p.output.size() - 2000 : 0;
    *failure = "the run did not end with status 0 after its lines; its last output:\n" + p.output.substr(tail);
    return -1;
  }
  if (signal) return p.exit_ms - std::chrono::duration<double, std::milli>(signalled - p.started).count();
  return p.exit_ms - p.marker_ms[1];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = ZELKO_BINARY_DIR_DEFAULT;
  const std::string src = ZELKO_SOURCE_DIR_DEFAULT;
  std::vector<std::string> programs;
  int runs = 3;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--zelko" && has_value) {
      programs.push_back(argv[++i]);
    } else if (a == "--runs" && has_value) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--only" && has_value) {
      only = split_names(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: run_end_bench [--zelko PROGRAM]... [--runs R] [--only a,b,...]\n"
                   "  cases: none effects music-flac\n");
      return 2;
    }
  }
  if (programs.empty()) programs.push_back(bin + "/programs/zelko");
  std::vector<bench_case> cases = {
      {"none", "", 0},
      {"effects", "effect:a.flac,effect:b.flac,effect:c.ogg,effect:d.ogg", 0},
      {"music-flac", "music:long.flac", 0},
  };
  if (!choose_cases(cases, only, "run_end_bench")) return 2;
  fs::path work;
  if (!make_bench_bundle("runend", "bench/run_end/start.lua", src, bin, &work)) return 1;
  // The files: 20 minutes of FLAC and of Vorbis (each written under two
  // names, so that each effect reads and decodes its own), 60 of FLAC.
  std::printf("run end: making the files (a minute or so)\n");
  std::fflush(stdout);
  const struct {
    const char* kind;
    double seconds;
    std::vector<const char*> names;
  } files[] = {{"flac", 1200, {"a.flac", "b.flac"}}, {"ogg", 1200, {"c.ogg", "d.ogg"}}, {"flac", 3600, {"long.flac"}}};
  for (const auto& f : files) {
    std::string error;
    const std::string bytes = zelko::tools::encode_tone(f.kind, f.seconds, 2, 0.0, &error);
    if (bytes.empty()) {
      std::printf("cannot make the %s file: %s\n", f.kind, error.c_str());
      return 1;
    }
    for (const char* name : f.names) {
      write_file(work / "bundle/resource/music" / name, bytes);
      for (bench_case& c : cases) {
        if (c.sounds.find(std::string(":") + name) != std::string::npos) {
          c.file_bytes += static_cast<long long>(bytes.size());
        }
      }
    }
  }
  std::printf("ms from the script's closeGame call (close) or the bench's SIGTERM (signal) to the exit; %d runs\n",
              runs);
  std::printf("%-12s %-7s %s\n", "case", "ending", "program: ms each run");
  std::fflush(stdout);
  int status = 0;
  for (const bench_case& c : cases) {
    for (bool signal : {false, true}) {
      for (const std::string& zelko : programs) {
        std::printf("%-12s %-7s %s:", c.name.c_str(), signal ? "signal" : "close", zelko.c_str());
        for (int i = 0; i < runs; ++i) {
          std::string failure;
          const double ms = run_once(zelko, work / "bundle", work / "docs", c, signal, &failure);
          if (ms < 0) {
            std::printf(" failed\n%s\n", failure.c_str());
            status = 1;
            break;
          }
          std::printf(" %.0f", ms);
          std::fflush(stdout);
        }
        std::printf("\n");
      }
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return status;
}
