#include "update/staging_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Six random letters and digits, as mkdtemp would choose.
std::string random_suffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    for (auto& b : bytes) b = static_cast<unsigned char>(std::rand());
  }
  std::string out;
  for (const unsigned char b : bytes) out += kLetters[b % (sizeof kLetters - 1)];
  return out;
}

}  // namespace

Result<InstallLock> InstallLock::take(const fs::path& parent, bool* needs_privilege) {
  const UniqueFd fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) {
    const int err = errno;
    if (needs_privilege) *needs_privilege = err == EACCES || err == EPERM;
    return fail((parent / kInstallLockName).string() + ": " + platform::os_error_message(err));
  }
  return take(fd.get(), parent, needs_privilege);
}

Result<InstallLock> InstallLock::take(int parent, const fs::path& shown, bool* needs_privilege,
                                      bool make) {
  const fs::path path = shown / kInstallLockName;
  const auto os_failure = [&](int err) {
    if (needs_privilege) *needs_privilege = err == EACCES || err == EPERM;
    return fail(path.string() + ": " + platform::os_error_message(err));
  };
  struct stat parent_st;
  if (::fstat(parent, &parent_st) != 0) return os_failure(errno);
  // A lock file of this installer: a regular file with one name, owned by this user or by the
  // folder's owner (who may replace anything there anyway).
  const auto ours = [&](const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 &&
           (st.st_uid == ::geteuid() || st.st_uid == parent_st.st_uid);
  };
  // Non-blocking, so that a FIFO put there cannot hold the open. Made only where nothing
  // stands, so that the file this install may give its mode and owner is the one it made.
  constexpr int kOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool made = false;
  UniqueFd fd;
  if (make) {
    fd = UniqueFd(::openat(parent, kInstallLockName, kOpen | O_CREAT | O_EXCL, 0600));
    made = fd.ok();
  }
  if (!fd.ok() && (!make || errno == EEXIST))
    fd = UniqueFd(::openat(parent, kInstallLockName, kOpen));
  const int open_err = errno;
  const Error not_ours{path.string() + ": not a lock file of this installer."};
  if (!fd.ok()) {
    // What stands at the name when the open failed: in a sticky folder others may write, an
    // entry of another user's (a link too) refuses the open with EACCES even to root, which no
    // administrator rights would change. A lock file of root's is no stranger's: a root
    // install made it; an install with rights may use it.
    struct stat there;
    const bool foreign =
        ::fstatat(parent, kInstallLockName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        !(ours(there) || (S_ISREG(there.st_mode) && there.st_nlink == 1 && there.st_uid == 0));
    if (foreign || open_err == ELOOP || open_err == EISDIR) return not_ours;
    return os_failure(open_err);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  if (!ours(st) || (!made && (st.st_mode & 077) != 0)) return not_ours;
  // Root (the helper, or the app run as root) leaves the lock file it made to the folder's
  // owner: one of root's, 0600, would keep that owner out and send every later install of
  // theirs to the administrator prompt.
  if (made && ::geteuid() == 0 && st.st_uid != parent_st.st_uid &&
      ::fchown(fd.get(), parent_st.st_uid, parent_st.st_gid) != 0) {
    return os_failure(errno);
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) return fail("Another update is being installed.");
    return os_failure(err);
  }
  return InstallLock(std::move(fd));
}

Result<StagingFolder> make_staging_folder(int parent, const fs::path& shown, int* error_number) {
  const auto os_failure = [&](int err) {
    *error_number = err;
    return fail(shown.string() + ": " + platform::os_error_message(err));
  };
  for (int attempt = 0;; ++attempt) {
    std::string name = std::string(kStagingPrefix) + random_suffix();
    if (::mkdirat(parent, name.c_str(), 0700) != 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return os_failure(errno);
    }
    // Opened at once, without following a link: from here on the folder is this descriptor.
    // A folder that is not this user's empty one (another put in its place between the two
    // calls) is left alone.
    StagingFolder staging{std::move(name), UniqueFd(), {}};
    staging.fd = UniqueFd(
        ::openat(parent, staging.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staging.fd.ok()) return os_failure(errno);
    if (::fstat(staging.fd.get(), &staging.st) != 0) return os_failure(errno);
    if (staging.st.st_uid != ::geteuid() || staging.st.st_nlink != 2) {
      return fail(shown.string() + "/" + staging.name + ": changed as it was made");
    }
    return staging;
  }
}

void remove_leftover_staging(int parent, const fs::path& shown,
                             const fs::path& running_executable) {
  struct stat parent_st;
  if (::fstat(parent, &parent_st) != 0) return;
  // Where others may write, a folder at a staging name may be one they put there.
  if (parent_st.st_uid != ::geteuid() || (parent_st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return;
  const auto running = folders_above(running_executable);
  std::vector<std::string> names;
  // Listed through a descriptor of its own: `parent` may be a path descriptor.
  const int listed = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  if (DIR* dir = ::fdopendir(listed)) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.starts_with(kStagingPrefix) && !name.ends_with("-previous")) names.push_back(name);
    }
    ::closedir(dir);
  } else {
    ::close(listed);
  }
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || st.st_dev != parent_st.st_dev ||
        running.contains({st.st_dev, st.st_ino})) {
      continue;
    }
    if (auto s = platform::remove_folder_at(parent, name, st, (shown / name).string()); !s) {
      std::fprintf(stderr, "Pindor: could not remove an old update folder: %s\n",
                   s.error().c_str());
    }
  }
}

void remove_leftovers_beside(const fs::path& app_folder, const fs::path& running_executable) {
  const fs::path parent = app_folder.parent_path();
  const UniqueFd fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return;
  auto lock = InstallLock::take(fd.get(), parent, nullptr, /*make=*/false);
  if (!lock) return;
  remove_leftover_staging(fd.get(), parent, running_executable);
}

}  // namespace pindor::update
