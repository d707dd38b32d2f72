// Peak resident memory of one large pHttpDownloader body: a 500 MiB body
// (override with --mib N) from the loopback HTTP peer, handed to an engine
// listener as a texture receives it, once with a Content-Length and once
// chunked (no length). Each case runs in a child process of its own, so that
// its peak (VmHWM) is its own; the figure printed is the peak above the
// resident size before the download, as a multiple of the body.
//
//   downloader_memory_bench [--mib N]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/io/http_downloader.h"
#include "foundation/io/loader.h"
#include "support/hand_back.h"
#include "support/http_peer.h"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

struct listener : zelko::pTaskEmployer {
  int calls = 0;
  long long size = -1;
  long hwm_at_hand_back = 0;
  void dataReady(zelko::pTask*, zelko::pPtr<zelko::pBuffer> d) override {
    ++calls;
    size = d ? d->size() : -1;
    hwm_at_hand_back = status_kib("VmHWM");
  }
};

// One download in this process; prints one line and returns the exit status.
int run_case(const char* what, long long bytes, bool chunked) {
  // The transfer prints a dot per received chunk: keep them off the report.
  std::fflush(stdout);
  const int report = ::dup(1);
  const int quiet = ::open("/dev/null", O_WRONLY);
  ::dup2(quiet, 1);
  zelko::test::http_peer peer;
  peer.set("/big", "{\"generate\": " + std::to_string(bytes) + (chunked ? ", \"chunked\": 1}" : "}"));
  al_init(2);
  const long before = status_kib("VmRSS");
  listener l;
  {
    zelko::pPtr<zelko::io::pHttpDownloader> d(new zelko::io::pHttpDownloader());
    d->setListener(&l);
    d->downloadUrl(peer.url("/big").c_str());
    zelko::test::hand_back_until([&] { return l.calls > 0; }, std::chrono::minutes(5));
    d->setListener(nullptr);
  }
  al_exit();
  const long peak = status_kib("VmHWM");
  std::fflush(stdout);
  ::dup2(report, 1);
  if (l.size != bytes) {
    std::fprintf(stderr, "%s: the download failed (size %lld of %lld)\n", what, l.size, bytes);
    return 1;
  }
  const double body_mib = static_cast<double>(bytes) / (1 << 20);
  const double above_mib = static_cast<double>(peak - before) / 1024.0;
  std::printf("%-16s body %.0f MiB: resident before %.0f MiB, peak %.0f MiB, peak above before %.0f MiB = %.2fx the body\n",
              what, body_mib, before / 1024.0, peak / 1024.0, above_mib, above_mib / body_mib);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  long long mib = 500;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::atoll(argv[i + 1]);
  const long long bytes = mib << 20;
  struct one {
    const char* what;
    bool chunked;
  } cases[] = {{"Content-Length", false}, {"chunked", true}};
  int status = 0;
  for (const one& c : cases) {
    pid_t child = ::fork();
    if (child == 0) std::_Exit(run_case(c.what, bytes, c.chunked));
    int st = 0;
    ::waitpid(child, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
  }
  return status;
}
