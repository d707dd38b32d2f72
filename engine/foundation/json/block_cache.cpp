#include "foundation/json/block_cache.h"

#include <malloc.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>

// Cached blocks are poisoned under AddressSanitizer, so that a use after
// free still shows even though the block was not given back to the heap.
// The link to the next cached block stays readable: the leak checker follows
// it to see that the blocks are still held.
// (g++ says so with __SANITIZE_ADDRESS__, clang with __has_feature.)
#if defined(__SANITIZE_ADDRESS__)
#define ZELKO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKO_ASAN 1
#endif
#endif
#if defined(ZELKO_ASAN)
#include <sanitizer/asan_interface.h>
#define ZELKO_POISON(p, n) ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + sizeof(void*), (n) - sizeof(void*))
#define ZELKO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZELKO_POISON(p, n) ((void)(p), (void)(n))
#define ZELKO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace zelko::json_blocks {

namespace {

constexpr size_t granule = 16;
constexpr size_t class_count = max_block / granule;

// Class c holds blocks of at least (c + 1) * granule bytes.
constexpr size_t class_of(size_t size) { return (size - 1) / granule; }
constexpr size_t class_size(size_t c) { return (c + 1) * granule; }

// One thread's cache. Trivially constructed and destroyed, so it stays
// usable from static destructors at exit; the thread-exit hook frees it.
struct thread_cache {
  void* head[class_count];
  size_t bytes;
  std::string* spare_text;
  bool hooked;
  // Set once the thread-exit hook has freed the cache: the thread is ending,
  // and a block cached now would have nothing left to free it.
  bool released;
};

// The engine library is loaded with the program, never opened later, so its
// thread-local data can sit in the initial block and be reached without a
// look-up call.
__attribute__((tls_model("initial-exec"))) thread_local thread_cache cache;

void release_cache(void* arg) {
  auto* c = static_cast<thread_cache*>(arg);
  for (size_t k = 0; k < class_count; ++k) {
    void* block = c->head[k];
    while (block) {
      ZELKO_UNPOISON(block, class_size(k));
      void* next = *static_cast<void**>(block);
      std::free(block);
      block = next;
    }
    c->head[k] = nullptr;
  }
  c->bytes = 0;
  delete c->spare_text;
  c->spare_text = nullptr;
  c->hooked = false;
  c->released = true;
}

pthread_key_t exit_key;

// Frees the thread's blocks when it ends. The main thread's cache is never
// released this way: its blocks stay reachable through it until the end.
// False when the cache must take nothing: the thread is ending (its hook has
// run, and the system runs such hooks only a few rounds), or no hook could
// be set (no key left, out of memory).
bool hook_thread_exit(thread_cache& c) {
  if (c.released) return false;
  static const bool have_key = pthread_key_create(&exit_key, release_cache) == 0;
  if (!have_key || pthread_setspecific(exit_key, &c) != 0) return false;
  c.hooked = true;
  return true;
}

}  // namespace

void* allocate(size_t size) {
  if (size <= max_block) {
    size_t k = class_of(size ? size : 1);
    thread_cache& c = cache;
    if (void* block = c.head[k]) {
      ZELKO_UNPOISON(block, class_size(k));
      c.head[k] = *static_cast<void**>(block);
      c.bytes -= class_size(k);
      return block;
    }
    size = class_size(k);
  }
  void* block = std::malloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void deallocate(void* block, size_t size) noexcept {
  if (!block) return;
  if (size == 0 || size > max_block) {
    std::free(block);
    return;
  }
  size_t k = class_of(size);
  thread_cache& c = cache;
  if (c.bytes + class_size(k) > max_cached_bytes || (!c.hooked && !hook_thread_exit(c))) {
    std::free(block);
    return;
  }
  *static_cast<void**>(block) = c.head[k];
  ZELKO_POISON(block, class_size(k));
  c.head[k] = block;
  c.bytes += class_size(k);
}

void deallocate_unsized(void* block) noexcept {
  if (!block) return;
  // The heap may have rounded the block up; it serves the largest class that
  // fits in it. Anything larger than the largest class is not kept.
  size_t usable = malloc_usable_size(block);
  size_t fits = usable / granule * granule;
  deallocate(block, usable >= max_block + granule ? 0 : fits);
}

void swap_spare_text(std::string& text) noexcept {
  thread_cache& c = cache;
  if (!c.spare_text) {
    // Without a spare (out of memory, or the thread is ending), the caller
    // simply keeps its own text.
    if (!c.hooked && !hook_thread_exit(c)) return;
    c.spare_text = new (std::nothrow) std::string;
    if (!c.spare_text) return;
  }
  c.spare_text->swap(text);
}

size_t cached_bytes() noexcept { return cache.bytes; }

}  // namespace zelko::json_blocks
