#include "platform/process_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace zelko::platform {

namespace {

// The GL driver frees and takes back tens of kilobytes of scene and vertex
// blocks every frame. With glibc's default 128 KiB trim threshold each free
// hands the top of the heap back to the kernel and the next frame faults it
// in again page by page, which cost about as much main-thread time as the
// frame's own work. Up to 32 MiB of freed memory is kept beyond the huge
// page region below before trimming; a steady frame loop then allocates from
// memory it already has.
constexpr std::size_t kKeep = std::size_t{32} << 20;

// The first part of the heap, asked to be backed by transparent huge pages.
// Loading a large character (tens of thousands of bones, slots and nodes)
// first touches some 80 MB of fresh heap; on a virtual machine each 4 KiB
// page fault costs over ten microseconds, which was more than half of the
// load. With 2 MiB pages the same memory comes in a few dozen faults. Only
// address space is taken here: pages are made resident when first touched,
// as before.
constexpr std::size_t kHuge = std::size_t{128} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

heap_setup prepare_process_heap() {
  heap_setup out;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kKeep));
  // The huge page region is never trimmed: trimming would hand it back, and
  // the heap grown again later is ordinary memory.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeep + kHuge));
  // One allocation larger than the heap has free makes it grow by the
  // allocation and the pad in one step, all of it at the heap's end.
  mallopt(M_TOP_PAD, static_cast<int>(kHuge));
  constexpr std::size_t kGrow = std::size_t{16} << 20;
  char* before = static_cast<char*>(sbrk(0));
  // volatile: the block is only there to make the heap grow. It starts in
  // what the heap had free at its end and reaches into the new part.
  void* volatile block = std::malloc(kGrow);
  char* after = static_cast<char*>(sbrk(0));
  mallopt(M_TOP_PAD, 128 << 10);  // glibc's own pad, for any later growth
  char* start = static_cast<char*>(block);
  const bool grown = start && before != reinterpret_cast<char*>(-1) && after > before &&
                     static_cast<std::size_t>(after - before) >= kHuge && start < after &&
                     start + kGrow > before;
  std::free(block);
  // Elsewhere (an allocator that does not take its memory from the program
  // break, as the sanitizers' do) nothing here is the heap's: leave it.
  if (!grown) return out;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(before) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(after) & ~(kHugePage - 1);
  if (end <= begin) return out;
  if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0) out.huge_bytes = end - begin;
  return out;
}

}  // namespace zelko::platform
