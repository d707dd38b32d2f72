// Start-up and exit of the zelko program, headless on the built demo bundle
// with a fresh Documents folder: process start to the first presented frame,
// and process start to exit after that one frame. When love and Xvfb are
// installed, the same whole run of LÖVE (bench/love_quit: one frame, then
// quit; audio on OpenAL's null driver) is timed beside it, with the ratio.
// Each figure is the median of the runs (ZELKO_START_RUNS, default 7).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

#ifndef ZELKO_BINARY_DIR_DEFAULT
#define ZELKO_BINARY_DIR_DEFAULT "build"
#endif
#ifndef ZELKO_SOURCE_DIR_DEFAULT
#define ZELKO_SOURCE_DIR_DEFAULT "."
#endif

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

struct run_times {
  bool ok = false;
  double first_frame_ms = 0;  // zero when the program does not report one
  double exit_ms = 0;
};

// Spawns argv with stderr on a pipe (stdout to /dev/null); marker, when
// given, is the stderr text whose arrival stops the first clock.
run_times time_run(const std::vector<std::string>& args, const char* marker,
                   const std::vector<std::string>& extra_env) {
  run_times t;
  int out[2];
  if (pipe(out) != 0) return t;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const auto start = clock_type::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return t;
  }
  std::string seen;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    if (marker && t.first_frame_ms == 0) {
      seen.append(buf, static_cast<size_t>(n));
      if (seen.find(marker) != std::string::npos) t.first_frame_ms = ms_since(start);
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  t.exit_ms = ms_since(start);
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && (!marker || t.first_frame_ms > 0);
  return t;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool on_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p(path);
  size_t at = 0;
  while (at <= p.size()) {
    size_t end = p.find(':', at);
    if (end == std::string::npos) end = p.size();
    std::string file = p.substr(at, end - at) + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// A private Xvfb for the LÖVE runs; started before the clock, waited for
// (its socket appears) with a bounded deadline.
struct xvfb {
  pid_t pid = 0;
  std::string display;
  bool start() {
    for (int d = 90; d < 140 && pid == 0; ++d) {
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(d);
      if (access(sock.c_str(), F_OK) == 0) continue;
      display = ":" + std::to_string(d);
      std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "1334x750x24", "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) pid = 0;
      posix_spawn_file_actions_destroy(&fa);
      if (pid == 0) return false;
      const auto deadline = clock_type::now() + std::chrono::seconds(10);
      while (access(sock.c_str(), F_OK) != 0) {
        if (clock_type::now() > deadline || waitpid(pid, nullptr, WNOHANG) == pid) {
          stop();
          return false;
        }
        usleep(10000);
      }
    }
    return pid != 0;
  }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = 0;
  }
  ~xvfb() { stop(); }
};

}  // namespace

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
    run_times t = time_run({zelko, "--headless", "--frames", "1", "--fast", "--documents", docs},
                           "first frame presented", {});
    std::filesystem::remove_all(docs, ec);
    if (!t.ok) {
      std::fprintf(stderr, "zelko did not start, present and exit cleanly (build it first)\n");
      return 1;
    }
    first.push_back(t.first_frame_ms);
    whole.push_back(t.exit_ms);
    teardown.push_back(t.exit_ms - t.first_frame_ms);
  }
  const double z_first = median(first), z_whole = median(whole), z_down = median(teardown);
  std::printf("zelko --headless --frames 1 --fast (median of %d)\n", runs);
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
  std::vector<double> love;
  for (int i = 0; i < runs; ++i) {
    run_times t = time_run({"love", src + "/bench/love_quit"}, nullptr,
                           {"DISPLAY=" + x.display, "ALSOFT_DRIVERS=null"});
    if (!t.ok) {
      std::printf("LÖVE: the run failed; no comparison\n");
      return 0;
    }
    love.push_back(t.exit_ms);
  }
  const double l_whole = median(love);
  std::printf("love bench/love_quit under Xvfb (median of %d)\n", runs);
  std::printf("  process exited         %8.1f ms\n", l_whole);
  std::printf("ratio zelko / LÖVE, whole process: %.2f\n", z_whole / l_whole);
  return 0;
}
