// Running a program to completion with bytes on its standard input, for helpers whose answer
// is their exit status and the last line they write to standard error.
//
// The program runs directly (no shell) by absolute path, with no descriptor of ours but the
// three pipes; its standard output is /dev/null.
//
// Thread safety: safe from any thread; blocks until the program ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pindor::platform {

struct ProgramOutcome {
  int exit_code = 0;  // 128 + signal number when a signal ended it
  std::string error_output;
};

// Fails only when the program could not be started.
Result<ProgramOutcome> run_program(const std::vector<std::string>& argv, std::string_view input);

}  // namespace pindor::platform
