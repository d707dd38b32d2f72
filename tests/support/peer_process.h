// Starting and ending the loopback peers (Python servers under tests/peers/)
// that the tests talk to: a child process whose standard input and output
// are pipes held by the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zelko::test {

// The source tree (ZELKO_SOURCE_DIR, else the folder above tests/support/).
std::string peer_source_dir();

// Starts python3 with args (the script first), its standard input and output
// on pipes; sets *to_child and *from_child and returns the child's pid.
// Throws std::runtime_error naming who when the pipes or the start fail.
pid_t start_python_peer(const char* who, const std::vector<std::string>& args, int* to_child,
                        int* from_child);

// Closes the child's input (which ends the server), waits up to 3 s for it
// and kills it if it is still there; then closes its output. Safe with -1s.
void end_peer_process(pid_t pid, int to_child, int from_child);

}  // namespace zelko::test
