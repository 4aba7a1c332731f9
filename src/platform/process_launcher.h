// Starting helper programs (the desktop opener) without waiting for them.
//
// The program runs directly, never through a shell, so an argument is never interpreted.
// Its standard input and output are /dev/null (in the MCP mode they carry the protocol) and
// its standard error is inherited. The child is detached through an intermediate process
// that is reaped at once, so finished programs never linger as zombies of ours.
//
// Safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace pindor::platform {

// Looks `program` up on PATH (unless it contains a "/") and starts it with `args`. Returns
// once the program has been started; a program that cannot be found or started returns the
// operating system's error text.
Status launch_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace pindor::platform
