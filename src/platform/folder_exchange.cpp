#include "platform/folder_exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.h"

namespace pindor::platform {
namespace {

Status sync_path(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(path.string() + ": " + last_os_error());
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return fail(path.string() + ": " + os_error_message(err));
  return {};
}

}  // namespace

int exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno;
}

int rename_folder_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system without the flag: rename would replace an empty folder, so look first.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Status sync_tree(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(root, ec), end;
  if (ec) return fail(root.string() + ": " + os_error_message(ec.value()));
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(root.string() + ": " + os_error_message(ec.value()));
    const auto status = it->symlink_status(ec);
    if (ec) return fail(it->path().string() + ": " + os_error_message(ec.value()));
    if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status)) {
      continue;
    }
    if (auto s = sync_path(it->path()); !s) return s;
  }
  return sync_path(root);
}

Status sync_folder(const std::filesystem::path& folder) { return sync_path(folder); }

Status remove_tree(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (ec) return fail(root.string() + ": " + os_error_message(ec.value()));
  return {};
}

}  // namespace pindor::platform
