/*
 * Launches Python peer servers as child processes joined to the test by two pipes, and later shuts
 * them down. start_python_peer uses posix_spawn file actions to put the child's standard input and
 * output on the pipes, then hands the parent's ends back. end_peer_process closes the input first
 * so the server sees end of input, reaps the child, and closes its output last.
 */
#include "support/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace zelko::test {

std::string peer_source_dir() {
  const char* s = std::getenv("ZELKO_SOURCE_DIR");
  if (s && *s) return s;
  // The fallback cuts the compile-time path of this source file at "/tests/support/". If that text
  // is absent, rfind gives npos and the whole path is returned.
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/support/"));
}

pid_t start_python_peer(const char* who, const std::vector<std::string>& args, int* to_child,
                        int* from_child) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error(std::string(who) + ": pipe failed");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error(std::string(who) + ": pipe failed");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 in the child clears close-on-exec on descriptors 0 and 1 only, so the other pipe ends do
  // not reach the interpreter.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // Debian's interpreter starts fastest; a PATH lookup may go through shims.
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<const char*> argv = {python};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, python, &fa, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  *to_child = in[1];
  *from_child = out[0];
  // Even when the start fails, *to_child and *from_child are already set, so the throw leaves
  // those two descriptors with the caller.
  if (rc != 0) throw std::runtime_error(std::string(who) + ": cannot start python3");
  return pid;
}

void end_peer_process(pid_t pid, int to_child, int from_child) {
  if (to_child >= 0) ::close(to_child);  // end of input ends the server
  if (pid > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      ::poll(nullptr, 0, 10);
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  if (from_child >= 0) ::close(from_child);
}

}  // namespace zelko::test
