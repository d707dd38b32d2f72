// Functions the scripts find in their os table and in os.path: thin calls
// of POSIX on platform paths (not virtual paths), and the device identifier.
// Failures are -1 only: no script error, no log line. Null text arguments
// (a script's nil) fail with -1, or give "." for dirname and basename.
// Texts returned as const char* live in one process-wide buffer per function
// until its next call. Main thread only.
#pragma once

namespace zelko::os {

// Hard link; 0 or -1.
int link(const char* existing, const char* new_path);
// mkdir with bits 0775 (less the file-creation mask); 0 or -1.
int mkdir(const char* path);
// Creates each prefix before a "/" (from the second character on; an
// existing one is fine), then the whole path, whose mkdir result is the
// result: a path that already exists, or ends in "/", gives -1.
int makedirs(const char* path);
// rmdir; 0 or -1.
int rmdir(const char* path);
// The device's persistent identifier (asked once per process).
const char* get_device_id();
// uname's sysname and machine fields (uname runs again on each call).
const char* getSysName();
const char* getMachine();

}  // namespace zelko::os

namespace zelko::os::path {

// POSIX dirname and basename of a copy of path: the script's string is never
// written.
const char* dirname(const char* path);
const char* basename(const char* path);

}  // namespace zelko::os::path
