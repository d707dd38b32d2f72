// Libraries opened on first use rather than with the engine, so that a run
// that never needs them does not load them (and their own dependencies)
// before its first frame. A library once opened stays loaded.
#pragma once

#include <atomic>
#include <mutex>

namespace zelko {

// Opens the library by its soname; null when it cannot be loaded, with one
// line under `tag`: "<name> could not be loaded (<reason>); <without>" (not
// repeated when a later try fails for the same reason). Thread-safe.
void* open_library(const char* soname, const char* tag, const char* name, const char* without);

// The address of `symbol` in `lib`; null, with one line under `tag`
// ("<name>: no <symbol> in the library"), when it has none.
void* library_symbol(void* lib, const char* symbol, const char* tag, const char* name);

// library_symbol() into a typed function pointer; false when missing.
template <class F>
bool find_symbol(void* lib, const char* symbol, const char* tag, const char* name, F& out) {
  out = reinterpret_cast<F>(library_symbol(lib, symbol, tag, name));
  return out != nullptr;
}

// The calls of a library that `load` looks up into a Calls, kept for the
// rest of the process once a load succeeds; null while none has. A load
// that failed is tried again at the next call: it may fail for a passing
// reason (the process out of file descriptors for a moment), and the
// library must work again once that has passed. One load function per
// Calls type. Thread-safe.
template <class Calls>
const Calls* loaded_calls(bool (*load)(Calls&)) {
  static std::atomic<const Calls*> loaded{nullptr};
  if (const Calls* c = loaded.load(std::memory_order_acquire)) return c;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (const Calls* c = loaded.load(std::memory_order_relaxed)) return c;
  static Calls found{};
  if (!load(found)) return nullptr;
  loaded.store(&found, std::memory_order_release);
  return &found;
}

}  // namespace zelko
