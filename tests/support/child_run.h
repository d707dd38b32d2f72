// A program run as a child of the test, its standard output and error going
// to one file, so that a test can watch its lines, signal it, and bound how
// long it may take to end. The child is killed if it is still running when
// the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zelko::test {

class child_run {
 public:
  // args[0] is the program's path; env entries ("NAME=value") are added to
  // the test's own environment.
  child_run(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log);
  ~child_run();
  child_run(const child_run&) = delete;
  child_run& operator=(const child_run&) = delete;

  // What the child has written so far.
  std::string output() const;
  // Polls the output for text until the limit; false when the child ended
  // or the limit passed first.
  bool wait_for(const std::string& text, std::chrono::seconds limit);
  // The wait status once the child ended within the limit; -1 when it is
  // still running then.
  int wait_exit(std::chrono::seconds limit);
  void signal(int sig) const;
  // The child's process id; -1 once it has been seen to end.
  pid_t pid() const { return pid_; }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace zelko::test
