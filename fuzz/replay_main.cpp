// A libFuzzer-compatible driver for the ordinary (GCC, sanitizer) build: it
// runs a fuzz target over its checked-in corpus, then over a fixed number of
// deterministic mutations of each corpus input, so every test run (and the
// sanitizer run in CI) replays what fuzzing found and pokes a little around
// it. Real fuzzing stays with libFuzzer (fuzz/build, fuzz/run).
//
// Usage: <target>_replay [--mutations N] [--seed S] [CORPUS_DIR_OR_FILE...]
// With no corpus inputs it mutates the empty input and short random buffers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using bytes = std::vector<uint8_t>;

// xorshift64*: the same inputs on every machine and every run.
struct generator {
  uint64_t s;
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ull;
  }
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

void run(const bytes& b) {
  // An exact-size heap copy, so a read one past the end is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size() ? b.size() : 1]);
  if (!b.empty()) std::memcpy(copy.get(), b.data(), b.size());
  LLVMFuzzerTestOneInput(copy.get(), b.size());
}

// One of the simple mutations fuzzers start with: bit flips, interesting
// bytes, truncation, erasure, duplication and insertion of random bytes.
bytes mutate(bytes b, generator& g) {
  static const uint8_t interesting[] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0xfe, 0x20, 0x10};
  const int edits = 1 + static_cast<int>(g.below(4));
  for (int e = 0; e < edits; ++e) {
    switch (b.empty() ? 5 : g.below(6)) {
      case 0: b[g.below(b.size())] ^= static_cast<uint8_t>(1u << g.below(8)); break;
      case 1: b[g.below(b.size())] = interesting[g.below(sizeof interesting)]; break;
      case 2: b.resize(g.below(b.size())); break;
      case 3: {
        const size_t at = g.below(b.size()), n = 1 + g.below(std::min<size_t>(16, b.size() - at));
        b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        break;
      }
      case 4: {
        const size_t at = g.below(b.size()), n = 1 + g.below(std::min<size_t>(64, b.size() - at));
        const bytes chunk(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        b.insert(b.begin() + static_cast<long>(g.below(b.size() + 1)), chunk.begin(), chunk.end());
        break;
      }
      default: {
        const size_t n = 1 + g.below(8);
        const size_t at = g.below(b.size() + 1);
        for (size_t i = 0; i < n; ++i)
          b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(g.next()));
        break;
      }
    }
  }
  return b;
}

bool read_file(const std::filesystem::path& p, bytes& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long mutations = 200;
  uint64_t seed = 0x5eed2026;
  std::vector<bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--mutations" || a == "--seed") && i + 1 < argc) {
      const char* v = argv[++i];
      if (a == "--mutations") mutations = std::strtol(v, nullptr, 10);
      else seed = std::strtoull(v, nullptr, 0);
      continue;
    }
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(a)) {
      for (const auto& e : std::filesystem::directory_iterator(a))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());  // a stable order: reproducible mutations
    } else {
      files.emplace_back(a);
    }
    for (const auto& f : files) {
      bytes b;
      if (!read_file(f, b)) {
        std::fprintf(stderr, "replay: cannot read %s\n", f.string().c_str());
        return 2;
      }
      corpus.push_back(std::move(b));
    }
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

  generator g{seed | 1};
  if (corpus.empty()) {
    corpus.emplace_back();
    for (int i = 0; i < 8; ++i) {
      bytes b(1 + g.below(256));
      for (auto& c : b) c = static_cast<uint8_t>(g.next());
      corpus.push_back(std::move(b));
    }
  }
  long runs = 0;
  for (const auto& b : corpus) {
    run(b);
    ++runs;
  }
  for (const auto& b : corpus) {
    for (long m = 0; m < mutations; ++m) {
      run(mutate(b, g));
      ++runs;
    }
  }
  std::printf("replay: %zu corpus inputs, %ld runs clean\n", corpus.size(), runs);
  return 0;
}
