// The windowed application: builds the window shell, runs the start-up steps in order and
// hands the main thread to the GTK main loop for the rest of the process's life.
//
// Exit codes: 0 when the window "main" is destroyed; 101 when the window shell cannot start
// (no display, for one) or start-up fails, after one line on standard error.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace pindor::shell {

// Never returns: the process ends from inside the main loop.
[[noreturn]] void run_windowed_app(int argc, char** argv);

}  // namespace pindor::shell
