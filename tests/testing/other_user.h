// Another local user, played by a child process: CI runs the tests as root, so a test that asks
// what a second account on the machine can read or change forks a child, switches it to nobody
// and runs its part there.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace pindor::testing {

inline constexpr uid_t kOtherUser = 65534;   // nobody
inline constexpr gid_t kOtherGroup = 65534;  // nogroup

// Whether the tests can play another user (they run as root).
inline bool can_play_other_user() { return ::geteuid() == 0; }

// Runs `part` in a child process switched to nobody:nogroup with no supplementary groups; its
// answer, or false when the child could not be made or switched. Needs root.
inline bool as_other_user(const std::function<bool()>& part) {
  if (!can_play_other_user()) return false;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0) {
      ::_exit(2);
    }
    ::_exit(part() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pindor::testing
