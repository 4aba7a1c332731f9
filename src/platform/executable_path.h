// The path of the running executable: the window module is loaded from its folder, and the
// command "mcp_command" answers it so that the Settings page can show how to register
// "pindor --mcp" with an outside MCP client. Thread safety: safe from any thread.
#pragma once

#include <string>

#include "base/result.h"

namespace pindor::platform {

// The executable's full path as UTF-8 text (invalid sequences become U+FFFD), or the
// operating system's error text.
Result<std::string> executable_path();

}  // namespace pindor::platform
