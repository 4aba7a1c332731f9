// The windowed application's command "mcp_command": the path of the running executable, from
// which the Settings page builds the help for registering "pindor --mcp" with an outside MCP
// client. Thread safety: safe from any thread.
#pragma once

#include <string>

#include "core/result.h"

namespace pindor::mcp {

// The executable's full path as UTF-8 text (invalid sequences become U+FFFD), or the
// operating system's error text.
Result<std::string> mcp_command();

}  // namespace pindor::mcp
