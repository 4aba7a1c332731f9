#include "platform/file_operations.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/file_copy.h"
#include "platform/os_error.h"
#include "platform/virtual_file_system.h"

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
                                           const std::filesystem::path& to, FollowLinks follow,
                                           FileHash* content_hash) {
  return copy_file_exclusive_hashed(from, to, follow, content_hash);
}

bool FileOperations::keep_times(const std::filesystem::path& placed, const FileMetadata& source) {
  return keep_file_times(placed, source.modified_ns, source.accessed_ns);
}

bool FileOperations::inode_numbers_last(const std::filesystem::path& path) {
  return platform::inode_numbers_last(path);
}

size_t FileOperations::longest_name(const std::filesystem::path& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

Result<std::string> FileOperations::read_link(const std::filesystem::path& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return fail(last_os_error());
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);  // the text may have been cut short: read it again
  }
}

Status FileOperations::create_symlink(const std::string& target, const std::filesystem::path& at,
                                      int* error_number) {
  if (error_number) *error_number = 0;
  if (::symlink(target.c_str(), at.c_str()) == 0) return {};
  const int err = errno;
  if (error_number) *error_number = err;
  return fail(os_error_message(err));
}

Status FileOperations::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

std::optional<FileHash> FileOperations::content_hash(const std::filesystem::path& path) {
  auto hashed = hash_file(path);
  if (!hashed) return std::nullopt;
  return hashed->hash;
}

bool FileOperations::same_contents(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    const auto n = first.gcount();
    if (first.bad() || second.bad() || n != second.gcount()) return false;
    if (!std::equal(x.begin(), x.begin() + n, y.begin())) return false;
    if (n < static_cast<std::streamsize>(x.size())) return true;  // both ended here
  }
}

FileOperations& system_file_operations() {
  static FileOperations instance;
  return instance;
}

}  // namespace pindor::platform
