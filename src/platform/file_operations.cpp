#include "platform/file_operations.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_copy.h"
#include "platform/os_error.h"

namespace pindor::platform {

Result<FileMetadata> FileOperations::metadata(const std::filesystem::path& path, FollowLinks follow,
                                              int* error_number) {
  return read_metadata(path, follow, error_number);
}

Status FileOperations::create_directories(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_message(ec.value()));
  return {};
}

Status FileOperations::rename_no_replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to, int* error_number) {
  return platform::rename_no_replace(from, to, error_number);
}

Status FileOperations::copy_file_exclusive(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
  return platform::copy_file_exclusive(from, to);
}

Status FileOperations::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

FileOperations& system_file_operations() {
  static FileOperations instance;
  return instance;
}

}  // namespace pindor::platform
