// The engine's thin layer over the POSIX file interface. Works on platform
// paths (not virtual paths) and integer file handles; 0 means "no handle".
// No shared state: every operation may run on any thread. Diagnostics go to
// standard output. Times are whole seconds since 1970-01-01 UTC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ref.h"

namespace zelko {
class pBuffer;
}

namespace zelko::io::psysio {

// Open modes: 1 read only (also any value other than 2, 3, 4); 2 write,
// create, truncate (folders created first); 3 read-write, create, append,
// positioned at the end; 4 read-write. Created files get mode 0700.
// Only regular files are opened, and the open never waits: anything else at
// the path (a FIFO, a socket, a device, a folder) is refused with one line
// naming it. Returns 0 on failure.
int32_t openFile(const char* path, int mode);
int close_file(int32_t h);
// Writes all count bytes (retrying short writes); false when the file took
// fewer, which is also printed.
bool write(int32_t h, const void* buf, int32_t num_bytes);
// Reads until count bytes, the end of the file or an error; returns the bytes
// read, or a negative number on error.
int32_t read(int32_t h, void* buf, int32_t num_bytes);
// Size of the open file; 0 when fstat fails.
uint64_t get_file_size(int32_t h);
// Creates the folders of path (0777); with last_is_file the last component is
// a file name. Returns whether the folder part (or the whole path) exists.
bool makeDirs(const char* path, bool last_is_file);
// lstat says regular file / folder (symbolic links do not count).
bool fileExist(const char* path);
bool directoryExist(const char* path);
// Modification time (links followed); 0 when stat fails.
int64_t getFileMTime(const char* path);
int setFileMTime(const char* path, int64_t seconds);
bool removeFile(const char* path);
// Removes a folder tree; entries whose names begin with "." and entries that
// are neither files nor folders stay, and then the folder stays too (false).
bool removeAll(const char* path, bool recurse);
std::vector<std::string> listFiles(const char* folder, const char* pattern);
std::vector<std::string> listDirs(const char* folder, const char* pattern);
// The whole file in a new buffer (position 0), or null when it is missing,
// empty, unreadable, too big for a buffer or not a regular file.
pPtr<pBuffer> read_file(const char* path);

}  // namespace zelko::io::psysio
