// Reading 1,000 small files through the I/O server, from a folder and from a
// resource database, beside the plain calls underneath: open/read/close and
// one prepared SQLite select. Prints each I/O-server CPU time as a ratio of its
// plain counterpart after the runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/io/io_server.h"
#include "foundation/io/path_cache.h"
#include "foundation/log.h"
#include "platform/paths.h"
#include "support/resource_db.h"

namespace {

// The number of files written to both the folder and the database, and the item count of every
// benchmark.
constexpr int kFiles = 1000;

// Shared by every benchmark through g: main builds it before the runs and drops it after.
struct corpus {
  std::string root;  // temporary folder
  std::string folder;
  std::string pdb;
  std::vector<std::string> names;
  std::vector<std::string> folder_paths;  // platform paths
  std::vector<std::string> vfs_folder;    // "dir:..." virtual paths
  std::vector<std::string> vfs_pdb;       // "pdb:..." virtual paths
  // Released in drop_corpus before the folder is removed.
  zelko::pPtr<zelko::io::pIOServer> server;
};

// Null until build_corpus; the benchmarks dereference it, so they can only run after it.
corpus* g = nullptr;

// Sink that throws away every log line, so nothing is printed during the timed reads.
void quiet_log(const char*, void*) {}

void build_corpus() {
  g = new corpus;
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
  char tmpl[] = "/tmp/zelko-bench-XXXXXX";
  g->root = ::mkdtemp(tmpl);
  g->folder = g->root + "/files";
  g->pdb = g->root + "/files.pdb";
  std::string mk = "mkdir -p " + g->folder + "/a " + g->folder + "/b";
  if (std::system(mk.c_str()) != 0) std::abort();

  std::map<std::string, std::string> rows;
  for (int i = 0; i < kFiles; ++i) {
    char name[64];
    // Odd i goes to a, even i to b: i=7 gives "a/file_0007.lua".
    std::snprintf(name, sizeof name, "%s/file_%04d.lua", i % 2 ? "a" : "b", i);
    // Between 200 and 1999 bytes of one letter: i=7 gives 200 + 259 = 459 bytes of 'h'.
    std::string bytes(200 + (i * 37) % 1800, static_cast<char>('a' + i % 26));
    std::string path = g->folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // Keyed by the same relative name that the pdb: paths and the SQLite select use.
    rows[name] = bytes;
    g->names.push_back(name);
    g->folder_paths.push_back(path);
    g->vfs_folder.push_back(std::string("dir:") + name);
    g->vfs_pdb.push_back(std::string("pdb:") + name);
  }
  zelko::test::make_pdb(g->pdb, rows);

  zelko::log_set_sink(quiet_log, nullptr);
  // The bundle path is set before the mounts because the pdb mount names its file through
  // "bundle:".
  zelko::platform::set_bundle_path(g->root);
  g->server = new zelko::io::pIOServer;
  g->server->mount("dir", g->folder.c_str());
  g->server->mount("pdb", "bundle:files.pdb");
}

void drop_corpus() {
  // The server and the path cache are dropped before the folder they refer to is deleted.
  g->server = nullptr;
  zelko::io::path_cache_clear();
  std::string rm = "rm -rf " + g->root;
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g->root.c_str());
  delete g;
  zelko::log_set_sink(nullptr, nullptr);
}

void BM_plain_read2(benchmark::State& state) {
  std::vector<char> buf(4096);
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& p : g->folder_paths) {
      int fd = ::open(p.c_str(), O_RDONLY);
      // One read of at most 4096 bytes covers each whole file, since none exceeds 1999 bytes.
      ssize_t n = ::read(fd, buf.data(), buf.size());
      ::close(fd);
      total += n;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_plain_sqlite_select(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(g->pdb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // Prepared once, outside the timed loop, and reset after each name, so only binding, stepping
  // and copying are timed.
  sqlite3_prepare_v2(db, "select file_data from resource where file_name = ?", -1, &stmt, nullptr);
  std::vector<char> buf(4096);
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& name : g->names) {
      // SQLITE_STATIC is enough because the names live in g->names for the whole run.
      sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(stmt) == SQLITE_ROW) {
        int n = sqlite3_column_bytes(stmt, 0);
        std::memcpy(buf.data(), sqlite3_column_blob(stmt, 0), static_cast<size_t>(n));
        total += n;
      }
      sqlite3_reset(stmt);
    }
    benchmark::DoNotOptimize(total);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void read_all(benchmark::State& state, const std::vector<std::string>& paths) {
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& p : paths) {
      zelko::pPtr<zelko::pBuffer> b = g->server->open(p.c_str());
      // Each missing file counts as -1000000; a total at or below zero marks the run as failed.
      total += b ? b->size() : -1000000;
    }
    if (total <= 0) state.SkipWithError("a file was missing");
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_io_server_folder(benchmark::State& state) { read_all(state, g->vfs_folder); }
void BM_io_server_pdb(benchmark::State& state) { read_all(state, g->vfs_pdb); }

BENCHMARK(BM_plain_read2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_io_server_folder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_sqlite_select)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_io_server_pdb)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration to print the ratios at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keyed by benchmark name, so a later run under the same name replaces an earlier one.
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize consumes the benchmark flags before the corpus is built and the runs start.
  benchmark::Initialize(&argc, argv);
  build_corpus();
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    auto ia = reporter.times.find(a), ib = reporter.times.find(b);
    // A ratio is printed only when both benchmarks ran and the divisor is positive, so benchmarks
    // left out by a filter are skipped.
    if (ia != reporter.times.end() && ib != reporter.times.end() && ib->second > 0) {
      std::printf("%-22s / %-24s = %.2f\n", a, b, ia->second / ib->second);
    }
  };
  ratio("BM_io_server_folder", "BM_plain_read2");
  ratio("BM_io_server_pdb", "BM_plain_sqlite_select");
  // Compares the database mount with the folder mount, both read through the server.
  ratio("BM_io_server_pdb", "BM_io_server_folder");
  drop_corpus();
  benchmark::Shutdown();
  return 0;
}
