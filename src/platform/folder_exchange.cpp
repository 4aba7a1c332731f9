#include "platform/folder_exchange.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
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

namespace {

// The folder `name` of `parent`, opened for reading without following a link and made
// readable, writable and searchable for its owner through its own descriptor; -1 with errno
// set when it cannot be. A folder whose mode lets even its owner not read it is first opened
// as a path only and changed through that descriptor's /proc name, never by its name again.
int open_folder_for_removal(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    const int path_fd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (path_fd < 0) return -1;
    const std::string proc = "/proc/self/fd/" + std::to_string(path_fd);
    if (::chmod(proc.c_str(), 0700) == 0)
      fd = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int err = errno;
    ::close(path_fd);
    errno = err;
  }
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || ((st.st_mode & 0700) != 0700 && ::fchmod(fd, 0700) != 0)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Removes everything inside the open folder `fd` (on device `dev`), through descriptors.
// Nothing on another device is entered.
Status remove_contents(int fd, dev_t dev, const std::string& shown) {
  DIR* dir = ::fdopendir(::dup(fd));
  if (!dir) return fail(shown + ": " + last_os_error());
  Status status;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      status = fail(shown + "/" + name + ": " + last_os_error());
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      if (st.st_dev != dev) {
        status = fail(shown + "/" + name + ": lies on another device");
        break;
      }
      const int sub = open_folder_for_removal(fd, name.c_str());
      if (sub < 0) {
        status = fail(shown + "/" + name + ": " + last_os_error());
        break;
      }
      status = remove_contents(sub, dev, shown + "/" + name);
      ::close(sub);
      if (!status) break;
    }
    if (::unlinkat(fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
      status = fail(shown + "/" + name + ": " + last_os_error());
      break;
    }
  }
  ::closedir(dir);
  return status;
}

}  // namespace

Status remove_folder_at(int parent, const std::string& name, const struct stat& expected,
                        const std::string& shown) {
  const int fd = open_folder_for_removal(parent, name.c_str());
  if (fd < 0) return fail(shown + ": " + last_os_error());
  struct stat st;
  Status status;
  if (::fstat(fd, &st) != 0) {
    status = fail(shown + ": " + last_os_error());
  } else if (st.st_dev != expected.st_dev || st.st_ino != expected.st_ino) {
    status = fail(shown + ": changed while it was being removed");
  } else {
    status = remove_contents(fd, st.st_dev, shown);
  }
  ::close(fd);
  if (!status) return status;
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) {
    return fail(shown + ": " + last_os_error());
  }
  return {};
}

Status remove_tree(const std::filesystem::path& root) {
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(root.string() + ": " + last_os_error());
  }
  const std::filesystem::path parent = root.parent_path().empty() ? "." : root.parent_path();
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(root.c_str()) != 0) return fail(root.string() + ": " + last_os_error());
    return {};
  }
  // Only searched, never listed: a parent that may not be read is no obstacle.
  const int parent_fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return fail(parent.string() + ": " + last_os_error());
  const Status status = remove_folder_at(parent_fd, root.filename().string(), st, root.string());
  ::close(parent_fd);
  return status;
}

}  // namespace pindor::platform
