/*
 * Finds the running program's path by reading the kernel's /proc/self/exe link.
 */
#include "platform/executable_path.h"

#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "platform/os_error.h"

namespace pindor::platform {

Result<std::string> executable_path() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_message(ec.value()));
  // Bytes that are not UTF-8 become U+FFFD instead of failing.
  return lossy_utf8(path.native());
}

}  // namespace pindor::platform
