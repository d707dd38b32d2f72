// The process-wide path cache of the I/O server: for a path text exactly as a
// caller gave it, which file system has the file, or that none has it (an
// empty handle). Safe from any thread (one mutex, held only inside these
// calls).
//
// Anything that writes, removes or extracts files on disk calls
// path_cache_clear so that no entry goes on telling a stale answer.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ref.h"

namespace zelko::io {

class ffilesystem;

// True when text has an entry; fs receives it (empty for a negative entry).
bool path_cache_lookup(const std::string& text, pPtr<ffilesystem>& fs);
// The change count: raised by every clear and erase. An answer found while it
// stayed the same may be stored; a later one is dropped (it may predate the
// change that raised the count).
uint64_t path_cache_generation();
void path_cache_store(const std::string& text, const pPtr<ffilesystem>& fs, uint64_t generation);
void path_cache_erase(const std::string& text);
void path_cache_clear();
size_t path_cache_size();

}  // namespace zelko::io
