// Runs of whole programs for the benchmarks that compare zelko with a peer:
// a spawned process whose standard error is read as it comes, with the time
// each marker text first arrives; a private Xvfb for peers that need a
// display; and small helpers. Times are wall-clock milliseconds from the
// spawn.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// The build and source trees, compiled in by the benchmarks' CMake.
#ifndef ZELKO_BINARY_DIR_DEFAULT
#define ZELKO_BINARY_DIR_DEFAULT "build"
#endif
#ifndef ZELKO_SOURCE_DIR_DEFAULT
#define ZELKO_SOURCE_DIR_DEFAULT "."
#endif

namespace zelko::bench {

using clock_type = std::chrono::steady_clock;

inline double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

struct process_run {
  bool ok = false;                  // spawned, exited 0 and every marker seen
  std::vector<double> marker_ms;    // arrival of each marker, 0 when never seen
  // CPU milliseconds (user + system) the main thread had used when each
  // marker arrived; negative when it could not be read.
  std::vector<double> marker_cpu_ms;
  clock_type::time_point started;   // the spawn
  double exit_ms = 0;
  long peak_rss_kb = 0;             // the process's peak resident memory
  std::string output;               // standard error, and standard output when kept
};

// CPU milliseconds (user + system) thread tid of process pid has used so
// far, from /proc; negative when it cannot be read.
inline double thread_cpu_ms(pid_t pid, pid_t tid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name may hold spaces: the fields are counted after its ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  // Fields 3 (state) to 13 come first; utime and stime are 14 and 15.
  for (int i = 3; i <= 13 && (rest >> field); ++i) {
  }
  unsigned long long utime = 0, stime = 0;
  if (!(rest >> utime >> stime)) return -1;
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Spawns args with the extra environment; standard error on a pipe (and
// standard output with it when keep_stdout, else to /dev/null). Markers are
// looked for in order: each one's clock stops when its text arrives, and
// on_marker, when given, is called then with the marker's index and the
// process (to signal it, say).
inline process_run run_process(const std::vector<std::string>& args,
                               const std::vector<std::string>& markers,
                               const std::vector<std::string>& extra_env, bool keep_stdout = false,
                               const std::function<void(size_t, pid_t)>& on_marker = {}) {
  process_run t;
  t.marker_ms.assign(markers.size(), 0);
  t.marker_cpu_ms.assign(markers.size(), -1);
  int out[2];
  if (pipe(out) != 0) return t;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  if (keep_stdout) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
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
  t.started = start;
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return t;
  }
  size_t next = 0, searched = 0;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    const double now = ms_since(start);
    t.output.append(buf, static_cast<size_t>(n));
    while (next < markers.size()) {
      size_t at = t.output.find(markers[next], searched);
      if (at == std::string::npos) break;
      t.marker_cpu_ms[next] = thread_cpu_ms(pid, pid);
      t.marker_ms[next] = now;
      searched = at + 1;
      if (on_marker) on_marker(next, pid);
      ++next;
    }
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  t.exit_ms = ms_since(start);
  t.peak_rss_kb = usage.ru_maxrss;
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && next == markers.size();
  return t;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A Lua script of the benches' (path from the source tree src) with the
// helpers they share (bench/lua_helpers.lua: status_kb, rss_kb) in front of
// it.
inline std::string bench_script(const std::string& src, const std::string& path) {
  return read_file(src + "/bench/lua_helpers.lua") + read_file(src + "/" + path);
}

inline bool write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << bytes;
  return static_cast<bool>(f);
}

// Completes a bench bundle at dir/bundle whose scripts are under dir/src
// (the engine's import.lua is added there): the built demo's shaders and
// fonts are copied in and the scripts packed into home/script64.pdb. False,
// with a message, when a piece is missing.
inline bool finish_bundle(const std::filesystem::path& dir, const std::string& src, const std::string& bin) {
  namespace fs = std::filesystem;
  const fs::path b = dir / "bundle";
  if (!write_file(dir / "src/import.lua", read_file(src + "/engine/foundation/scripting/lua/import.lua"))) {
    std::fprintf(stderr, "cannot write the scripts under %s\n", dir.c_str());
    return false;
  }
  const fs::path shaders = fs::path(bin) / "demo/bundle/home/shader.pdb";
  std::error_code ec;
  fs::create_directories(b / "home", ec);
  fs::copy_file(shaders, b / "home/shader.pdb", fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy %s (build the demo first): %s\n", shaders.c_str(), ec.message().c_str());
    return false;
  }
  fs::copy(fs::path(bin) / "demo/bundle/resource/font", b / "resource/font", fs::copy_options::recursive, ec);
  const std::string pack = "python3 " + src + "/tools/pdbpack.py " + (b / "home/script64.pdb").string() + " " +
                           (dir / "src").string() + " >/dev/null";
  if (std::system(pack.c_str()) != 0) {
    std::fprintf(stderr, "packing the scripts failed: %s\n", pack.c_str());
    return false;
  }
  return true;
}

// A bench bundle at dir/bundle whose game is one start script of the
// benches' (path from the source tree src, with bench/lua_helpers.lua in
// front of it), in landscape on the GL renderer; completed by
// finish_bundle.
inline bool script_bundle(const std::filesystem::path& dir, const std::string& src, const std::string& bin,
                          const std::string& script) {
  return write_file(dir / "src/xv/start.lua", bench_script(src, script)) &&
         write_file(dir / "bundle/etc/config.json",
                    "{\"global\": {\"orientation\": \"landscape\", \"collect\": \"opengl\"}}\n") &&
         finish_bundle(dir, src, bin);
}

// The error lines a run's output holds under a log tag ("sound", say), in
// the order they came.
inline std::vector<std::string> error_lines(const std::string& output, const std::string& tag) {
  std::vector<std::string> out;
  const std::string start = tag + "|";
  for (size_t s = output.find(start); s != std::string::npos; s = output.find(start, s + 1)) {
    const size_t end = output.find('\n', s);
    std::string line = output.substr(s, end == std::string::npos ? end : end - s);
    if (line.find("error") != std::string::npos) out.push_back(std::move(line));
  }
  return out;
}

// The names of a comma-separated list ("a,b,,c" gives a, b, c).
inline std::vector<std::string> split_names(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(part);
  return out;
}

// The options of the benches that run the zelko program: --zelko PROGRAM
// (another build's program, for the figures before a change; default this
// build's), --runs R (default 3) and --only a,b,... (the cases to run).
struct program_options {
  std::string zelko = std::string(ZELKO_BINARY_DIR_DEFAULT) + "/programs/zelko";
  int runs = 3;
  std::vector<std::string> only;

  // Takes argv[i], and its value after it, when it is one of these options.
  bool take(int argc, char** argv, int& i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    if (a == "--zelko") {
      zelko = argv[++i];
    } else if (a == "--runs") {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--only") {
      only = split_names(argv[++i]);
    } else {
      return false;
    }
    return true;
  }
  // Whether a case is to run.
  bool runs_case(const std::string& name) const {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  }
};

// Keeps the cases named in only, in its order (all of them when only is
// empty); false, with a message naming the bench, for a name that is none.
template <typename Case>
bool choose_cases(std::vector<Case>& cases, const std::vector<std::string>& only, const char* bench) {
  if (only.empty()) return true;
  std::vector<Case> chosen;
  for (const std::string& name : only) {
    bool found = false;
    for (const Case& c : cases) {
      if (c.name == name) chosen.push_back(c), found = true;
    }
    if (!found) {
      std::fprintf(stderr, "%s: unknown case %s\n", bench, name.c_str());
      return false;
    }
  }
  cases = chosen;
  return true;
}

// A new folder /tmp/zelko-NAME-XXXXXX holding the script_bundle of the
// bench script at script_path; false, with a message, when a piece is
// missing.
inline bool make_bench_bundle(const std::string& name, const std::string& script_path, const std::string& src,
                              const std::string& bin, std::filesystem::path* work) {
  std::string tmpl = "/tmp/zelko-" + name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::fprintf(stderr, "cannot make a folder under /tmp\n");
    return false;
  }
  *work = tmpl;
  return script_bundle(*work, src, bin, script_path);
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline bool on_path(const char* name) {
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

// A private Xvfb for the peer's runs; started before the clock, waited for
// (its socket appears) with a bounded deadline.
struct xvfb {
  pid_t pid = 0;
  std::string display;
  bool start(const char* screen = "1334x750x24") {
    for (int d = 90; d < 140 && pid == 0; ++d) {
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(d);
      if (access(sock.c_str(), F_OK) == 0) continue;
      display = ":" + std::to_string(d);
      std::vector<std::string> args = {"Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp"};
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

}  // namespace zelko::bench
