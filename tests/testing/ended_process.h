// The process ID of a process that has ended and been reaped: what a killed run leaves in its
// records, for tests of what a later run does with them.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pindor::testing {

inline pid_t ended_process_id() {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  return ended;
}

}  // namespace pindor::testing
