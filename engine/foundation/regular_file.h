// The one check before the engine opens a host file whose name can come
// from scripts, data files or downloads: only regular files are opened.
// Anything else standing at such a name would hold or break the caller: a
// FIFO without a writer blocks open() for ever (a loader worker, then the
// exit that waits for it), a device such as /dev/zero never ends, a socket
// cannot be opened, a folder reads as an error deep inside a library. Each
// is refused at once, with one log line that names the path and what it is.
//
// Threads: any. No state.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zelko {

// What a stat mode names, for messages: "a FIFO", "a socket", "a character
// device", "a block device", "a folder", "a symbolic link", "a regular file"
// or "an entry of unknown kind".
const char* file_kind_name(mode_t mode);

// open(2) of path with flags (O_CLOEXEC and O_NOCTTY are added) and, when
// O_CREAT creates the file, the permission bits mode. Opens a regular file,
// or creates one; never waits: an entry that is not a regular file is
// refused before the open when stat sees it, and the open itself is made
// with O_NONBLOCK and checked with fstat on the opened descriptor (the name
// may change hands in between). The descriptor handed back is blocking
// again. Returns the descriptor, or -1 with errno as the failing call left
// it; for a refused entry, -1 with *refused set (when given), errno EINVAL,
// and the line "<path> is <kind>, not a regular file: not opened" logged
// under tag. A missing file is no refusal and logs nothing.
int open_regular_file(const char* path, int flags, unsigned mode, const char* tag,
                      bool* refused = nullptr);

// Reads the whole regular file at path into bytes (replacing them), opened
// as open_regular_file opens it (a refusal logged under tag). False when it
// cannot be opened or read, or holds more than limit bytes (*too_large then
// set, when given; nothing is logged for it).
bool read_regular_file(const char* path, const char* tag, size_t limit, std::string& bytes,
                       bool* too_large = nullptr);

// For a library that opens a file by its name itself (FreeType, SQLite,
// FreeImage, minizip): false, with the same logged line, when an entry that
// is not a regular file stands at path (links followed); true when a
// regular file or nothing is there.
bool regular_file_or_missing(const char* path, const char* tag);

}  // namespace zelko
