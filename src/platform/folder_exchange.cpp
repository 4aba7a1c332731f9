#include "platform/folder_exchange.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/same_entry.h"

namespace pindor::platform {

int exchange_entries(int dir, const std::string& a, const std::string& b) {
  if (::renameat2(dir, a.c_str(), dir, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno;
}

int rename_no_replace(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system without the flag: rename would replace an empty folder, so look first.
  struct stat st;
  if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

int sync_file_system(int fd) { return ::syncfs(fd) == 0 ? 0 : errno; }

namespace {

// The mount that `name` of the open folder `at` lies on (the mount's own root for a mount
// point), or of `at` itself when `name` is empty; none when the system cannot tell. Links are
// not followed.
std::optional<uint64_t> mount_id(int at, const char* name) {
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  struct statx stx;
  if (::statx(at, name, flags, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID)) {
    return stx.stx_mnt_id;
  }
  // Kernels before 5.8: the "mnt_id" line of a descriptor's fdinfo.
  const int fd = *name ? ::openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC) : at;
  if (fd < 0) return std::nullopt;
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  if (fd != at) ::close(fd);
  std::string line;
  while (std::getline(info, line)) {
    if (line.starts_with("mnt_id:")) return std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  return std::nullopt;
}

// Whether the folder open as `fd` lies on mount `mount`: false for a mount point, whose
// descriptor is the mounted folder's. The mount ID alone decides: device numbers tell nothing
// here, as an overlay gives its files the device of the layer each comes from and its folders
// its own, while a bind mount of the same file system keeps the device.
bool on_mount(int fd, uint64_t mount) {
  const auto id = mount_id(fd, "");
  return id && *id == mount;
}

// The folder `name` of `parent` (on mount `mount`), opened for reading without
// following a link and made readable, writable and searchable for its owner through its own
// descriptor; -1 with errno set when it cannot be, EXDEV when something is mounted there
// (then nothing of it is changed). A folder whose mode lets even its owner not read it is
// changed through its path descriptor's /proc name, never by its name again.
int open_folder_for_removal(int parent, const char* name, uint64_t mount) {
  const int path_fd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (path_fd < 0) return -1;
  int fd = -1;
  if (!on_mount(path_fd, mount)) {
    errno = EXDEV;
  } else {
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
      const std::string proc = "/proc/self/fd/" + std::to_string(path_fd);
      if (::chmod(proc.c_str(), 0700) == 0)
        fd = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
  }
  int err = errno;
  ::close(path_fd);
  if (fd >= 0 && !on_mount(fd, mount)) {  // mounted there since the look
    ::close(fd);
    fd = -1;
    err = EXDEV;
  }
  errno = err;
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || ((st.st_mode & 0700) != 0700 && ::fchmod(fd, 0700) != 0)) {
    err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Where a removal stands: the mount points it found, each left in place, and so every folder
// that holds one.
struct Removal {
  std::vector<std::string> kept;

  Status outcome() const {
    if (kept.empty()) return {};
    std::string shown;
    for (const auto& path : kept) shown += (shown.empty() ? "" : "; ") + path + ": a mount point";
    return fail(shown + ", left in place");
  }
};

// Removes everything inside the open folder `fd` (on mount `mount`) through
// descriptors, except what is mounted there: a mount point, file or folder, is never entered
// nor removed but added to `removal`, and the folders that hold it stay too.
Status remove_contents(int fd, uint64_t mount, const std::string& shown, Removal& removal) {
  DIR* dir = ::fdopendir(::dup(fd));
  if (!dir) return fail(shown + ": " + last_os_error());
  Status status;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = shown + "/" + name;
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      status = fail(path + ": " + last_os_error());
      break;
    }
    const auto id = mount_id(fd, name.c_str());
    if (!id || *id != mount) {
      removal.kept.push_back(path);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = open_folder_for_removal(fd, name.c_str(), mount);
      if (sub < 0 && errno == EXDEV) {
        removal.kept.push_back(path);
        continue;
      }
      if (sub < 0) {
        status = fail(path + ": " + last_os_error());
        break;
      }
      const size_t kept = removal.kept.size();
      status = remove_contents(sub, mount, path, removal);
      ::close(sub);
      if (!status) break;
      if (removal.kept.size() != kept) continue;  // it holds a mount point
    }
    if (::unlinkat(fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
      status = fail(path + ": " + last_os_error());
      break;
    }
  }
  ::closedir(dir);
  return status;
}

// The name under which the folder of device and inode `st` stands in `parent` now, if any.
std::optional<std::string> name_of(int parent, const struct stat& st) {
  const int fd = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat there;
    if (entry->d_ino == st.st_ino &&
        ::fstatat(parent, entry->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_node(there, st)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Removes the emptied folder of device and inode `st` from `parent`: at `name`, or under the
// name it was moved to in the same folder meanwhile. Only a name that leads to that folder is
// removed.
Status remove_emptied(int parent, const std::string& name, const struct stat& st,
                      const std::string& shown) {
  struct stat there;
  std::optional<std::string> at = name;
  if (::fstatat(parent, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !same_node(there, st)) {
    at = name_of(parent, st);
  }
  if (!at) {
    return fail(shown + ": moved while it was being removed; it was emptied and left where it is");
  }
  if (::unlinkat(parent, at->c_str(), AT_REMOVEDIR) != 0) {
    return fail(shown + ": " + last_os_error());
  }
  return {};
}

}  // namespace

Status remove_open_folder(int parent, const std::string& name, int fd, const std::string& shown) {
  const auto mount = mount_id(parent, "");
  if (!mount) return fail(shown + ": its mount could not be told");
  if (!on_mount(fd, *mount)) return Removal{{shown}}.outcome();
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(shown + ": " + last_os_error());
  Removal removal;
  if (auto s = remove_contents(fd, *mount, shown, removal); !s) return s;
  if (!removal.kept.empty()) return removal.outcome();
  return remove_emptied(parent, name, st, shown);
}

Status remove_folder_at(int parent, const std::string& name, const struct stat& expected,
                        const std::string& shown) {
  const auto mount = mount_id(parent, "");
  if (!mount) return fail(shown + ": its mount could not be told");
  const int fd = open_folder_for_removal(parent, name.c_str(), *mount);
  if (fd < 0 && errno == EXDEV) return Removal{{shown}}.outcome();
  if (fd < 0) return fail(shown + ": " + last_os_error());
  struct stat st;
  Removal removal;
  Status status;
  if (::fstat(fd, &st) != 0) {
    status = fail(shown + ": " + last_os_error());
  } else if (!same_node(st, expected)) {
    status = fail(shown + ": changed while it was being removed");
  } else {
    status = remove_contents(fd, *mount, shown, removal);
  }
  ::close(fd);
  if (!status) return status;
  if (!removal.kept.empty()) return removal.outcome();
  return remove_emptied(parent, name, st, shown);
}

}  // namespace pindor::platform
