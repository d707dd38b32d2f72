// How the process's heap is set up for the engine, before anything else
// allocates much: called first thing in main(), on the main thread, by the
// program (and by benchmarks that measure what the program pays).
#pragma once

#include <cstddef>

namespace zelko::platform {

// What prepare_process_heap() got: the bytes of heap it asked the kernel to
// back with huge pages (0 where the heap is not the C library's own, as in
// the sanitizer builds, or where it could not grow).
struct heap_setup {
  std::size_t huge_bytes = 0;
};

heap_setup prepare_process_heap();

}  // namespace zelko::platform
