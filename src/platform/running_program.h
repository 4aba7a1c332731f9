// Whether a process id names a running process of this very program, for telling the leftovers
// of a killed run (temporary files named after their process) from work still in progress.
// A process id alone may since have been given to another process, even another copy of this
// program; the process's start time, read with it, tells the two apart.
//
// Reads /proc; safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace pindor::platform {

// The start time of process `pid` in clock ticks after boot (field 22 of /proc/PID/stat); none
// when the process is gone or its entry cannot be read.
std::optional<uint64_t> process_start_time(pid_t pid);

// This process's start time (process_start_time of its own id, read once); 0 when unknown.
uint64_t own_start_time();

// True when `pid` is running and executes the same program file as this process (the same
// file, or one at the same path: an updated program still counts). A process that exists but
// cannot be examined (another user's) counts as running, so its files are never taken for
// leftovers; a process that has ended or runs another program does not. With `start_time`
// the process must also have started then: a process id reused by a later process, another
// copy of this program included, does not count; without it (records written before start
// times were kept) the id alone decides.
bool is_running_instance_of_this_program(pid_t pid,
                                         std::optional<uint64_t> start_time = std::nullopt);

}  // namespace pindor::platform
