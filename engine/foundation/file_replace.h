// Replacing a host file's content whole. The bytes go to a temporary file
// beside the target, which is renamed over the target only once written and
// closed: a reader sees the old content or the new one, never a part, and a
// failed write leaves the old file as it was and no temporary file behind.
//
// Threads: any; two writers of one path at once leave one of the two contents.
#pragma once

#include <cstddef>
#include <string>

namespace zelko {

enum class replace_result {
  done,
  no_temporary,  // the temporary file could not be created beside the target
  not_written,   // writing, closing or renaming it failed
};

// Writes count bytes at bytes as the new content of path, with the given
// permission bits. On failure errno tells why, as the failing call left it.
replace_result replace_file(const std::string& path, const void* bytes, size_t count,
                            unsigned mode = 0644);

}  // namespace zelko
