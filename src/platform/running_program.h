// Whether a process id names a running process of this very program, for telling the leftovers
// of a killed run (temporary files named after their process) from work still in progress.
//
// Reads /proc; safe from any thread.
#pragma once

#include <sys/types.h>

namespace pindor::platform {

// True when `pid` is running and executes the same program file as this process (the same
// file, or one at the same path: an updated program still counts). A process that exists but
// cannot be examined (another user's) counts as running, so its files are never taken for
// leftovers; a process that has ended or runs another program does not.
bool is_running_instance_of_this_program(pid_t pid);

}  // namespace pindor::platform
