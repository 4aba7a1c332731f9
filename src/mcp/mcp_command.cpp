/*
 * Reads the /proc/self/exe link to get the running executable's path and returns it as UTF-8 text,
 * or the error text.
 */
#include "mcp/mcp_command.h"

#include <filesystem>
#include <system_error>

#include "platform/os_error.h"
#include "platform/utf8.h"

namespace pindor::mcp {

Result<std::string> mcp_command() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(platform::os_error_message(ec.value()));
  return platform::lossy_utf8(path.native());
}

}  // namespace pindor::mcp
