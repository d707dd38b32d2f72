// Libraries opened on first use rather than with the engine, so that a run
// that never needs them does not load them (and their own dependencies)
// before its first frame. A library once opened stays loaded.
#pragma once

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

}  // namespace zelko
