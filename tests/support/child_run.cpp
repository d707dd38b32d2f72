/*
 * Runs a program as a forked child whose standard output and error both go to the log file, and
 * output() rereads that file whole on each call. wait_for and wait_exit check every 10 ms and reap
 * the child with a non-blocking waitpid, setting pid_ to -1 once they do. The destructor kills and
 * reaps a child that has not yet been seen to end.
 */
#include "support/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/app_bundle.h"

namespace zelko::test {

using clock_type = std::chrono::steady_clock;

child_run::child_run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& log)
    : log_(log) {
  pid_ = fork();
  if (pid_ == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // In the child only: exit code 126 marks a log that could not be opened, and 127 below marks
    // an execv that failed.
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

child_run::~child_run() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string child_run::output() const { return test_bundle::read(log_); }

bool child_run::wait_for(const std::string& text, std::chrono::seconds limit) {
  auto deadline = clock_type::now() + limit;
  while (clock_type::now() < deadline) {
    if (output().find(text) != std::string::npos) return true;
    // A reaped child leaves its wait status in status_, which wait_exit returns.
    if (pid_ < 0 || waitpid(pid_, &status_, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    poll(nullptr, 0, 10);
  }
  return false;
}

int child_run::wait_exit(std::chrono::seconds limit) {
  auto deadline = clock_type::now() + limit;
  while (pid_ > 0 && clock_type::now() < deadline) {
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    poll(nullptr, 0, 10);
  }
  return pid_ > 0 ? -1 : status_;
}

void child_run::signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

}  // namespace zelko::test
