#include "update/staging_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "platform/folder_exchange.h"
#include "platform/os_error.h"

namespace pindor::update {
namespace {

namespace fs = std::filesystem;

// Device and inode of every folder above `path`, the file system's root included.
std::set<std::pair<dev_t, ino_t>> folders_above(const fs::path& path) {
  std::set<std::pair<dev_t, ino_t>> out;
  if (path.empty()) return out;
  for (fs::path at = path.parent_path();; at = at.parent_path()) {
    struct stat st;
    if (::stat(at.c_str(), &st) == 0) out.emplace(st.st_dev, st.st_ino);
    if (at == at.parent_path() || at.empty()) break;
  }
  return out;
}

}  // namespace

Result<InstallLock> InstallLock::take(const fs::path& parent, bool* needs_privilege) {
  const fs::path path = parent / kInstallLockName;
  const auto os_failure = [&](int err) {
    if (needs_privilege) *needs_privilege = err == EACCES || err == EPERM;
    return fail(path.string() + ": " + platform::os_error_message(err));
  };
  const int parent_fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return os_failure(errno);
  struct stat parent_st;
  if (::fstat(parent_fd, &parent_st) != 0) {
    const int err = errno;
    ::close(parent_fd);
    return os_failure(err);
  }
  // A lock file of this installer: a regular file with one name, owned by this user or by the
  // folder's owner (who may replace anything there anyway).
  const auto ours = [&](const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 &&
           (st.st_uid == ::geteuid() || st.st_uid == parent_st.st_uid);
  };
  // Non-blocking, so that a FIFO put there cannot hold the open.
  const int fd =
      ::openat(parent_fd, kInstallLockName,
               O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  const int open_err = errno;
  struct stat there;
  // What stands at the name when the open failed: in a sticky folder others may write, an
  // entry of another user's (a link too) refuses the open with EACCES even to root, which no
  // administrator rights would change. A lock file of root's is no stranger's: an older helper
  // may have left one in the user's folder; the helper, asked for, gives it to them.
  const bool foreign =
      fd < 0 && ::fstatat(parent_fd, kInstallLockName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      !(ours(there) || (S_ISREG(there.st_mode) && there.st_nlink == 1 && there.st_uid == 0));
  ::close(parent_fd);
  const Error not_ours{path.string() + ": not a lock file of this installer."};
  if (fd < 0) {
    if (foreign || open_err == ELOOP || open_err == EISDIR) return not_ours;
    return os_failure(open_err);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return os_failure(err);
  }
  if (!ours(st) || ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0)) {
    ::close(fd);
    return not_ours;
  }
  // Root (the helper, or the app run as root) leaves the lock file to the folder's owner:
  // one of root's, 0600, would keep that owner out and send every later install of theirs to
  // the administrator prompt.
  if (::geteuid() == 0 && st.st_uid != parent_st.st_uid &&
      ::fchown(fd, parent_st.st_uid, parent_st.st_gid) != 0) {
    const int err = errno;
    ::close(fd);
    return os_failure(err);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail("Another update is being installed.");
    return os_failure(err);
  }
  return InstallLock(fd);
}

InstallLock::~InstallLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void remove_leftover_staging(const fs::path& parent, const fs::path& running_executable) {
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  struct stat parent_st;
  if (::fstat(parent_fd, &parent_st) != 0) {
    ::close(parent_fd);
    return;
  }
  const auto running = folders_above(running_executable);
  std::vector<std::string> names;
  if (DIR* dir = ::fdopendir(::dup(parent_fd))) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.starts_with(kStagingPrefix) && !name.ends_with("-previous")) names.push_back(name);
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || st.st_dev != parent_st.st_dev ||
        running.contains({st.st_dev, st.st_ino})) {
      continue;
    }
    const std::string shown = (parent / name).string();
    if (auto s = platform::remove_folder_at(parent_fd, name, st, shown); !s) {
      std::fprintf(stderr, "Pindor: could not remove an old update folder: %s\n",
                   s.error().c_str());
    }
  }
  ::close(parent_fd);
}

}  // namespace pindor::update
