// The program's heap set-up: the first part of the heap is asked to be
// backed by huge pages, and freed memory is kept for the next allocations.
// Each case runs in a fresh process of its own (a death test re-runs the
// test program), whose heap is as a program's is at the top of main().
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process_heap.h"
#include "support/sanitized.h"

namespace {

using zelko::platform::prepare_process_heap;

// The kernel's transparent huge page mode, "always", "madvise" or "never"
// (the bracketed word of the file), or "" where the kernel has none.
std::string huge_page_mode() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t open = text.find('[');
  size_t close = text.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return "";
  return text.substr(open + 1, close - open - 1);
}

// The smaps entry of the mapping that holds p (its lines after the range).
std::string mapping_of(const void* p) {
  std::ifstream in("/proc/self/smaps");
  std::string line, entry;
  bool inside = false;
  const auto at = reinterpret_cast<uintptr_t>(p);
  while (std::getline(in, line)) {
    unsigned long begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 && line.find(' ') > line.find('-')) {
      if (inside) break;
      inside = at >= begin && at < end;
      continue;
    }
    if (inside) entry += line + "\n";
  }
  return entry;
}

}  // namespace

TEST(ProcessHeapDeathTest, TheHeapAsksForHugePagesAndKeepsWhatIsFreed) {
  if (zelko::test::sanitized) GTEST_SKIP() << "the sanitizers' allocator does not take its memory from the program break";
  const std::string mode = huge_page_mode();
  if (mode != "madvise" && mode != "always") GTEST_SKIP() << "the kernel gives no transparent huge pages";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        zelko::platform::heap_setup got = prepare_process_heap();
        if (got.huge_bytes < (std::size_t{120} << 20)) {
          std::fprintf(stderr, "huge page region of %zu bytes\n", got.huge_bytes);
          std::_Exit(2);
        }
        // A block of the heap, written, lies in memory the kernel may back
        // with huge pages.
        const std::size_t size = std::size_t{24} << 20;
        char* block = static_cast<char*>(std::malloc(size));
        std::memset(block, 1, size);
        std::string entry = mapping_of(block + size / 2);
        size_t eligible = entry.find("THPeligible:");
        if (eligible == std::string::npos || std::atoi(entry.c_str() + eligible + 12) != 1) {
          std::fprintf(stderr, "not eligible:\n%s", entry.c_str());
          std::_Exit(3);
        }
        // Freed, it stays the process's: the heap does not shrink.
        void* end = sbrk(0);
        std::free(block);
        if (sbrk(0) != end) {
          std::fprintf(stderr, "the heap was trimmed\n");
          std::_Exit(4);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ProcessHeapDeathTest, UnderTheSanitizersNothingIsAskedFor) {
  if (!zelko::test::sanitized) GTEST_SKIP() << "only the sanitizer builds have an allocator of their own";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        zelko::platform::heap_setup got = prepare_process_heap();
        std::_Exit(got.huge_bytes == 0 ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}
