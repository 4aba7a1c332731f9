// A forked copy of the test program that keeps running until the test lets it end: a running
// copy of this program, for the tests of what counts as a run still in progress.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace pindor::testing {

class RunningChild {
 public:
  RunningChild() {
    if (::pipe(gate_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(gate_[1]);
      char c;
      (void)!::read(gate_[0], &c, 1);
      ::_exit(0);
    }
    ::close(gate_[0]);
  }
  ~RunningChild() { end(); }
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  pid_t pid() const { return pid_; }
  // Lets the child end and waits for it.
  void end() {
    if (pid_ <= 0) return;
    ::close(gate_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  int gate_[2] = {-1, -1};
  pid_t pid_ = 0;
};

}  // namespace pindor::testing
