// Parses and writes one generated 1 MB JSON document, with the engine's
// reader and writer and, on the same text, with nlohmann-json; prints the
// ratio of their best CPU times at the end (below 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/json/writer.h"

#ifdef ZELKO_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace {

// A file list and some game tables: names, sizes, digests, reals, flags and
// nested records, about 1 MB.
const std::string& document() {
  static const std::string text = [] {
    std::string s = "{\"version\":\"1.2.3\",\"files\":[";
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; s.size() < 1000000; ++i) {
      char entry[512];
      std::snprintf(entry, sizeof entry,
                    "%s{\"name\":\"resource/ui/panel_%d/frame_%05u.png\",\"size\":%u,"
                    "\"md5\":\"%08x%08x%08x%08x\",\"scale\":%u.%02u,\"offset\":[%d,-%u,%u],"
                    "\"visible\":%s,\"note\":\"line\\none \\\"q\\\" \\u00e9\",\"opt\":null}",
                    i ? "," : "", i % 97, next() % 100000, next() % 5000000, next(), next(),
                    next(), next(), next() % 4, next() % 100, static_cast<int>(next() % 2000),
                    next() % 2000, next() % 70000, (next() & 1) ? "true" : "false");
      s += entry;
    }
    s += "],\"count\":12}";
    return s;
  }();
  return text;
}

void BM_ZelkoParseWrite(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    zelko::pValue root;
    zelko::Reader reader;
    bool ok = reader.parse(text, root, true);
    std::string out = zelko::FastWriter().write(root);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ZelkoParseWrite)->Unit(benchmark::kMillisecond);

#ifdef ZELKO_HAVE_NLOHMANN_JSON
void BM_NlohmannParseWrite(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    nlohmann::json root = nlohmann::json::parse(text);
    std::string out = root.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseWrite)->Unit(benchmark::kMillisecond);
#endif

// Console output plus the ratio of the two benchmarks' best CPU times per
// iteration (the best of the repetitions is the least disturbed by other
// work on the machine).
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      double t = run.GetAdjustedCPUTime();
      auto [it, fresh] = best_.emplace(run.run_name.function_name, t);
      if (!fresh && t < it->second) it->second = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ours = best_.find("BM_ZelkoParseWrite");
    auto theirs = best_.find("BM_NlohmannParseWrite");
    std::printf("document: %zu bytes\n", document().size());
    if (ours != best_.end() && theirs != best_.end() && theirs->second > 0) {
      std::printf("best CPU time per parse+write: zelko %.2f ms, nlohmann-json %.2f ms\n",
                  ours->second, theirs->second);
      std::printf("zelko / nlohmann-json time ratio: %.3f (%s)\n", ours->second / theirs->second,
                  ours->second < theirs->second ? "zelko faster" : "zelko slower");
    }
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  // Unless told otherwise: several repetitions, interleaved in random order,
  // so that a burst of load on the machine does not favour one side.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=7";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (argc == 1) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
