// Recycled C-heap blocks for the JSON value tree: member-map nodes, map
// headers, member names and short texts.
//
// A parsed document is tens of thousands of small blocks that all end
// together, and the next parse makes the same blocks again. Giving each one
// back to the C heap costs more than the parse itself (allocator bookkeeping,
// and pages trimmed from the heap only to be faulted in again). So a freed
// block of up to max_block bytes is kept in the freeing thread's cache, by
// 16-byte size class, and the thread's next allocation of that class takes it
// back. Each thread keeps at most max_cached_bytes; beyond that, blocks go
// back to the C heap as usual.
//
// Blocks are ordinary malloc blocks: one made on a thread and freed on another
// simply joins the second thread's cache.
//
// Threads: every call works on the calling thread's own cache, without locks.
// A thread's cached blocks are freed when the thread ends (the main thread's
// stay until the process ends); blocks the thread frees after that, while it
// is ending, go straight back to the C heap.
#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace zelko::json_blocks {

// Largest block size kept for reuse, in bytes.
constexpr size_t max_block = 128;
// Bytes that one thread keeps cached at most.
constexpr size_t max_cached_bytes = size_t{16} << 20;

// A block of at least size bytes (size > 0), aligned for any object of that
// size. Throws std::bad_alloc when the heap is exhausted.
void* allocate(size_t size);
// Gives back a block from allocate; size must be the size it was allocated
// with (a smaller size of the same class will do). Null is ignored.
void deallocate(void* block, size_t size) noexcept;
// Gives back a block from allocate whose size the caller cannot tell (a text
// with a NUL before its end): the heap's own record of the block decides its
// class, so a large block is never kept as a small one. Null is ignored.
void deallocate_unsized(void* block) noexcept;

// Exchanges text with the calling thread's spare text buffer (empty on the
// first call). The writer builds its documents in it, so that a large
// document is written into memory that is already in use instead of a string
// grown afresh by doubling. The spare is freed with the thread.
void swap_spare_text(std::string& text) noexcept;

// Bytes held in the calling thread's cache (for tests).
size_t cached_bytes() noexcept;

// Stateless allocator for the containers of the value tree.
template <class T>
struct allocator {
  using value_type = T;
  static_assert(alignof(T) <= alignof(std::max_align_t));

  allocator() noexcept = default;
  template <class U>
  allocator(const allocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(json_blocks::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { json_blocks::deallocate(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zelko::json_blocks
