// pHttpDownloader in the zelko program as it runs (its own heap set-up,
// loader threads and script server), against the loopback HTTP peer:
//
//   memory  one large body (300 and 500 MiB by default), with a
//           Content-Length and chunked (no length), fetched by a start
//           script's downloader without "onFinish" (so the script makes no
//           copy of the text). The figure is the peak resident size of the
//           process (VmHWM) above its resident size just before the
//           download, as a multiple of the body. The peak is read once the
//           peer has sent the whole body and the process's peak and resident
//           sizes have stayed put for a second.
//   small   many small chunked answers: 700 downloaders started at once and
//           kept, and 1200 started at once and each let go in its
//           "onFinish"; how many arrive, and the time from the first start
//           to the last "onFinish".
//   together  two large chunked bodies (300 MiB each by default, each
//           within the downloads' 512 MiB cap alone, not both) started in
//           the same refresh: how many arrive whole and how many fail.
//   limit   50 chunked 5 MiB bodies started at once, the program run under
//           an address-space limit (RLIMIT_AS through prlimit; 2.2 and 2.0 GB
//           by default): how many "onFinish" calls come, how many of them
//           failed, how many failures a log line names by URL, and whether
//           the program ended by a signal (an abort).
//
//   downloader_memory_bench [--zelko PATH] [--runs N] [--mib A,B,...]
//                           [--together-mib N] [--limit-mb A,B,...]
//                           [--only memory|small|together|limit]
//
// --zelko runs another build's program (the bundle's shaders and fonts come
// from this build); --runs (default 3) runs each case that many times.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "support/http_peer.h"
#include "support/temp_dir.h"

using namespace zelko::bench;

namespace {

namespace fs = std::filesystem;

std::vector<long long> split_numbers(const std::string& s) {
  std::vector<long long> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(std::atoll(part.c_str()));
  return out;
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when gone.
long status_kib(pid_t pid, const char* field) {
  const std::string text = read_file("/proc/" + std::to_string(pid) + "/status");
  const std::string key = std::string("\n") + field + ":";
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size());
}

// A bundle under dir whose start script is start; false with a message.
bool make_bundle(const fs::path& dir, const std::string& start, const std::string& src, const std::string& bin) {
  return write_file(dir / "src/xv/start.lua", start) &&
         write_file(dir / "bundle/etc/config.json", "{\"global\": {\"collect\": \"d3d9,opengl,flash\"}}\n") &&
         write_file(dir / "bundle/config/game.json", "{}") && finish_bundle(dir, src, bin);
}

// The program, headless and paced, on the bundle, its standard error on a
// pipe read line by line.
class program_run {
 public:
  // address_limit: bytes of address space the program may take (prlimit),
  // 0 for none.
  program_run(const std::string& zelko, const fs::path& dir, long long address_limit = 0) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args = {zelko,      "--headless", "--frames", "100000000",
                                     "--bundle", (dir / "bundle").string(), "--documents",
                                     (dir / "docs").string()};
    if (address_limit > 0) args.insert(args.begin(), {"prlimit", "--as=" + std::to_string(address_limit), "--"});
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    fd_ = out[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~program_run() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGTERM);
      // A bounded wait for the quit, then the end is forced.
      for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) poll(nullptr, 0, 20);
      if (kill(pid_, 0) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (fd_ >= 0) close(fd_);
  }
  program_run(const program_run&) = delete;
  program_run& operator=(const program_run&) = delete;

  pid_t pid() const { return pid_; }
  // The wait status once the program has ended (its standard error closed);
  // -1 when it is still running after a short wait.
  int status() {
    if (ended_) return status_;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        ended_ = true;
        return status_;
      }
      poll(nullptr, 0, 20);
    }
    return -1;
  }
  const std::string& output() const { return output_; }
  // Reads what has come, waiting up to ms for more; false once the program
  // closed its standard error.
  bool pump(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    ssize_t n;
    bool open = true;
    while ((n = read(fd_, buf, sizeof buf)) != 0) {
      if (n < 0) break;
      output_.append(buf, static_cast<size_t>(n));
    }
    if (n == 0) open = false;
    return open;
  }
  // The number after the first "text" in the output; -1 before it came.
  double after(const std::string& text) const {
    const size_t at = output_.find(text);
    return at == std::string::npos ? -1 : std::atof(output_.c_str() + at + text.size());
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string output_;
};

struct memory_result {
  bool ok = false;
  double multiple = 0;
  long before_kb = 0, peak_kb = 0;
  std::string failure;
};

memory_result memory_run(const std::string& zelko, const std::string& src, const std::string& bin, long long mib,
                         bool chunked) {
  memory_result r;
  zelko::test::http_peer peer;
  const long long bytes = mib << 20;
  peer.set("/big", "{\"generate\": " + std::to_string(bytes) + (chunked ? ", \"chunked\": 1}" : "}"));
  zelko::test::temp_dir dir;
  const std::string start = read_file(src + "/bench/lua_helpers.lua") + "URL = '" + peer.url("/big") + R"('
local app = get_app()
local refreshes = 0
function app:netUpdate(e)
  refreshes = refreshes + 1
  -- Once start-up has settled; held in a global for the whole run.
  if refreshes == 30 then
    kxlog('bench: before ' .. rss_kb())
    downloader = zelko.io.pHttpDownloader.new()
    downloader:downloadUrl(URL)
  end
end
)";
  if (!make_bundle(dir.path(), start, src, bin)) {
    r.failure = "no bundle";
    return r;
  }
  program_run run(zelko, dir.path());
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::minutes(5);
  clock::time_point sent_at{}, still_since = clock::now();
  long last_hwm = -1, last_rss = -1;
  while (clock::now() < deadline) {
    if (!run.pump(50)) {
      r.failure = "the program ended early";
      break;
    }
    if (run.after("bench: before ") < 0) continue;
    if (sent_at == clock::time_point{} && peer.sent("/big") > 0) sent_at = clock::now();
    const long hwm = status_kib(run.pid(), "VmHWM"), rss = status_kib(run.pid(), "VmRSS");
    if (hwm != last_hwm || rss != last_rss) {
      last_hwm = hwm;
      last_rss = rss;
      still_since = clock::now();
    }
    if (sent_at != clock::time_point{} && clock::now() - sent_at > std::chrono::seconds(1) &&
        clock::now() - still_since > std::chrono::seconds(1)) {
      r.ok = true;
      break;
    }
  }
  if (!r.ok) {
    if (r.failure.empty()) r.failure = "no end within 5 minutes";
    const std::string& out = run.output();
    r.failure += "; the program's last output:\n" + out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    return r;
  }
  r.before_kb = static_cast<long>(run.after("bench: before "));
  r.peak_kb = last_hwm;
  r.multiple = static_cast<double>(r.peak_kb - r.before_kb) / static_cast<double>(mib << 10);
  return r;
}

struct small_result {
  bool ok = false;
  int arrived = 0, failed = 0;
  double ms = 0;
  std::string failure;
};

// count chunked downloads of one body started in the same refresh: the
// peer's rule for /body (JSON switches) and the body's size. Each "onFinish"
// checks its text is the whole body; drop lets each downloader go there.
small_result small_run(const std::string& zelko, const std::string& src, const std::string& bin,
                       const std::string& rule, long long size, int count, bool drop,
                       std::chrono::minutes limit) {
  small_result r;
  zelko::test::http_peer peer;
  peer.put("/body", "fifteen bytes!!");
  peer.set("/body", rule);
  zelko::test::temp_dir dir;
  const std::string start = "URL = '" + peer.url("/body") + "'\nSIZE = " + std::to_string(size) +
                            "\nCOUNT = " + std::to_string(count) + "\nDROP = " + (drop ? "true" : "false") + R"(
-- A global: the collector keeps what is held, and the app's callbacks live
-- in its script table.
bench_app = get_app()
local app = bench_app
keep = {}
local arrived, failed = 0, 0
local D = class(zelko.io.pHttpDownloader)
function D:onFinish(text)
  if #text == SIZE then arrived = arrived + 1 else failed = failed + 1 end
  if DROP then keep[self.index] = nil end
  if arrived + failed == COUNT then kxlog('bench: arrived ' .. arrived .. ' failed ' .. failed) end
end
local refreshes = 0
function app:netUpdate(e)
  refreshes = refreshes + 1
  if refreshes == 30 then
    kxlog('bench: start')
    for i = 1, COUNT do
      local d = D.new()
      d.index = i
      keep[i] = d
      d:downloadUrl(URL .. '?n=' .. i)
    end
  end
end
)";
  if (!make_bundle(dir.path(), start, src, bin)) {
    r.failure = "no bundle";
    return r;
  }
  program_run run(zelko, dir.path());
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + limit;
  clock::time_point started{};
  while (clock::now() < deadline && run.pump(5)) {
    if (started == clock::time_point{} && run.output().find("bench: start") != std::string::npos)
      started = clock::now();
    if (run.output().find("bench: arrived ") != std::string::npos) {
      r.ms = std::chrono::duration<double, std::milli>(clock::now() - started).count();
      r.ok = std::sscanf(run.output().c_str() + run.output().find("bench: arrived "), "bench: arrived %d failed %d",
                         &r.arrived, &r.failed) == 2;
      break;
    }
  }
  if (!r.ok) r.failure = "no end within " + std::to_string(limit.count()) + " minutes";
  return r;
}

struct limit_result {
  bool ok = false;
  int finished = 0, failed = 0, named = 0;
  bool aborted = false;
  long vm_before_kb = 0;
  std::string failure;
};

// count chunked bodies of mib MiB started at once by a program limited to
// limit bytes of address space. Waits for every "onFinish", the program's
// end, or a minute.
limit_result limit_run(const std::string& zelko, const std::string& src, const std::string& bin,
                       long long limit, int count, long long mib) {
  limit_result r;
  zelko::test::http_peer peer;
  const long long bytes = mib << 20;
  peer.set("/body", "{\"generate\": " + std::to_string(bytes) + ", \"chunked\": 1, \"text\": true}");
  zelko::test::temp_dir dir;
  const std::string start = read_file(src + "/bench/lua_helpers.lua") + "URL = '" + peer.url("/body") +
                            "'\nSIZE = " + std::to_string(bytes) + "\nCOUNT = " + std::to_string(count) + R"(
-- A global: the collector keeps what is held, and the app's callbacks live
-- in its script table.
bench_app = get_app()
local app = bench_app
keep = {}
-- onFinish only writes slots that exist already: a call that comes is
-- counted even when the script's memory has run out.
local failed_at = {}
for i = 1, COUNT do failed_at[i] = false end
local came, failed = 0, 0
local D = class(zelko.io.pHttpDownloader)
function D:onFinish(text)
  came = came + 1
  if #text ~= SIZE then
    failed = failed + 1
    failed_at[self.index] = true
  end
end
-- What came so far, every half second and once all came (tried again while
-- the memory for the line cannot be had).
local function report()
  local list = {}
  for i = 1, COUNT do
    if failed_at[i] then list[#list + 1] = i end
  end
  kxlog('bench: came ' .. came .. ' failed ' .. failed .. ' [' .. table.concat(list, ',') .. '] address space ' ..
        status_kb('VmSize'))
end
local refreshes, reported = 0, false
function app:netUpdate(e)
  refreshes = refreshes + 1
  if refreshes == 30 then
    kxlog('bench: before ' .. status_kb('VmSize'))
    for i = 1, COUNT do
      local d = D.new()
      d.index = i
      keep[i] = d
      d:downloadUrl(URL .. '?n=' .. i)
    end
  elseif refreshes > 30 and not reported and (came == COUNT or refreshes % 30 == 0) then
    collectgarbage()
    local ok, err = pcall(report)
    if not ok then kxlog('bench: report failed ' .. tostring(err)) end
    if ok and came == COUNT then
      reported = true
      kxlog('bench: all came')
    end
  end
end
)";
  if (!make_bundle(dir.path(), start, src, bin)) {
    r.failure = "no bundle";
    return r;
  }
  program_run run(zelko, dir.path(), limit);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool open = true;
  while (std::chrono::steady_clock::now() < deadline && (open = run.pump(20))) {
    if (run.output().find("bench: all came") != std::string::npos) break;
  }
  if (!open) {
    const int status = run.status();
    r.aborted = status != -1 && WIFSIGNALED(status);
  }
  const std::string& out = run.output();
  if (run.after("bench: before ") < 0) {
    r.failure = "the downloads never started; the program's last output:\n" +
                out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    return r;
  }
  r.ok = true;
  r.vm_before_kb = static_cast<long>(run.after("bench: before "));
  // The last report of the script, and the failed downloads it lists.
  const size_t at = out.rfind("bench: came ");
  char list[1024] = {};
  if (at != std::string::npos &&
      std::sscanf(out.c_str() + at, "bench: came %d failed %d [%1023[0-9,]]", &r.finished, &r.failed, list) >= 2) {
    for (const long long index : split_numbers(list)) {
      // A line of the engine's that names the failed download's URL.
      const std::string url = "?n=" + std::to_string(index);
      std::istringstream all(out);
      for (std::string line; std::getline(all, line);) {
        const size_t u = line.find(url);
        if (u != std::string::npos && line.find("bench:") == std::string::npos &&
            (u + url.size() == line.size() || !std::isdigit(static_cast<unsigned char>(line[u + url.size()])))) {
          ++r.named;
          break;
        }
      }
    }
  }
  return r;
}


}  // namespace

int main(int argc, char** argv) {
  const std::string bin = ZELKO_BINARY_DIR_DEFAULT;
  const std::string src = ZELKO_SOURCE_DIR_DEFAULT;
  std::string zelko = bin + "/programs/zelko", only;
  int runs = 3;
  std::vector<long long> mibs = {300, 500};
  long long together_mib = 300;
  std::vector<long long> limits_mb = {2200, 2000};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--zelko") {
      zelko = argv[i + 1];
    } else if (a == "--runs") {
      runs = std::atoi(argv[i + 1]);
    } else if (a == "--mib") {
      mibs = split_numbers(argv[i + 1]);
    } else if (a == "--together-mib") {
      together_mib = std::atoll(argv[i + 1]);
    } else if (a == "--limit-mb") {
      limits_mb = split_numbers(argv[i + 1]);
    } else if (a == "--only") {
      only = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: downloader_memory_bench [--zelko PATH] [--runs N] [--mib A,B] [--together-mib N]"
                   " [--limit-mb A,B] [--only memory|small|together|limit]\n");
      return 2;
    }
  }
  // The peer and the bundles come from the source tree.
  setenv("ZELKO_SOURCE_DIR", src.c_str(), 0);
  setenv("ZELKO_BINARY_DIR", bin.c_str(), 0);
  std::printf("program: %s\n", zelko.c_str());
  int status = 0;
  if (only.empty() || only == "memory") {
    std::printf("one large body, no onFinish: peak resident growth as a multiple of the body\n");
    for (long long mib : mibs) {
      for (bool chunked : {false, true}) {
        std::printf("  %4lld MiB %-15s", mib, chunked ? "chunked" : "Content-Length");
        std::fflush(stdout);
        for (int i = 0; i < runs; ++i) {
          memory_result r = memory_run(zelko, src, bin, mib, chunked);
          if (!r.ok) {
            std::printf(" failed");
            std::fprintf(stderr, "\n%s\n", r.failure.c_str());
            status = 1;
          } else {
            std::printf(" %.2fx (%.0f MiB above %.0f MiB)", r.multiple, (r.peak_kb - r.before_kb) / 1024.0,
                        r.before_kb / 1024.0);
          }
          std::fflush(stdout);
        }
        std::printf("\n");
      }
    }
  }
  if (only.empty() || only == "small") {
    std::printf("small chunked downloads started at once: arrived/failed, and ms to the last onFinish\n");
    const struct {
      const char* what;
      int count;
      bool drop;
    } cases[] = {{"700 kept", 700, false}, {"1200 let go in onFinish", 1200, true}};
    for (const auto& c : cases) {
      std::printf("  %-25s", c.what);
      std::fflush(stdout);
      for (int i = 0; i < runs; ++i) {
        small_result r = small_run(zelko, src, bin, R"({"chunked": 4})", 15, c.count, c.drop, std::chrono::minutes(2));
        if (!r.ok) {
          std::printf(" failed");
          std::fprintf(stderr, "\n%s\n", r.failure.c_str());
          status = 1;
        } else {
          std::printf(" %d/%d in %.0f ms;", r.arrived, r.failed, r.ms);
        }
        std::fflush(stdout);
      }
      std::printf("\n");
    }
  }
  if (only.empty() || only == "together") {
    std::printf("two %lld MiB chunked bodies started together: arrived whole/failed\n", together_mib);
    std::printf("  %-25s", "two at once");
    for (int i = 0; i < runs; ++i) {
      const long long bytes = together_mib << 20;
      small_result r =
          small_run(zelko, src, bin, "{\"generate\": " + std::to_string(bytes) + ", \"chunked\": 1, \"text\": true}",
                    bytes, 2, false, std::chrono::minutes(5));
      if (!r.ok) {
        std::printf(" failed");
        std::fprintf(stderr, "\n%s\n", r.failure.c_str());
        status = 1;
      } else {
        std::printf(" %d/%d;", r.arrived, r.failed);
      }
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  if (only.empty() || only == "limit") {
    std::printf("50 chunked 5 MiB bodies under an address-space limit: onFinish calls/50, failed, failures\n"
                "named by URL in the log, aborted; address space before the downloads\n");
    for (long long mb : limits_mb) {
      std::printf("  limit %lld MB\n", mb);
      for (int i = 0; i < runs; ++i) {
        limit_result r = limit_run(zelko, src, bin, mb * 1000 * 1000, 50, 5);
        if (!r.ok) {
          std::printf("    failed\n");
          std::fprintf(stderr, "\n%s\n", r.failure.c_str());
          status = 1;
        } else {
          std::printf("    onFinish %d/50, failed %d, named %d, %s; %.0f MB before\n", r.finished, r.failed, r.named,
                      r.aborted ? "ABORTED" : "no abort", r.vm_before_kb * 1024.0 / 1e6);
        }
        std::fflush(stdout);
      }
    }
  }
  return status;
}
