// The folders an install makes beside the application folder, named ".pindor-update-XXXXXX":
// the new tree while it is unpacked, the old tree once exchanged, and "{name}-previous" when
// two renames stand in for the exchange; the lock that marks an install into that folder as
// running; and the removal of what an install that was killed or failed to clean up left.
//
// The lock is a flock on the file ".pindor-update.lock" beside the application folder, made
// with mode 0600 by the first install and kept. It belongs to the folder's owner (root, when
// it makes or finds it, gives it to them): only they and root may open it, so no other user
// can hold it and block every update. It is opened without following a link and taken only
// when it is a regular file with one name, owned by this user or by the owner of the folder
// that holds it (who may replace anything there anyway), and open to no one else. What else
// stands at that name is refused as no lock file, before any question of rights.
//
// The privileged helper cleans up too, as root, beside folders other users may write, so the
// removal is strict: only real folders (checked with lstat, opened without following links)
// owned by the cleaning user on the application folder's device, removed through their
// descriptors without entering or removing any mount point (nor what holds one); never a
// "-previous" tree (after a failed put-back it may be the only copy of
// the application), nor the folder that holds the running executable.
//
// Thread safety: the lock is taken per install; two takers in one process exclude each other.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace pindor::update {

inline constexpr const char* kStagingPrefix = ".pindor-update-";
inline constexpr const char* kInstallLockName = ".pindor-update.lock";

// An exclusive lock on the lock file in the folder that holds the application folder, held
// for a whole install by the app and by the helper alike.
class InstallLock {
 public:
  // Fails with "Another update is being installed." while another install holds it, and with
  // "{path}: not a lock file of this installer." for anything else at the lock's name. When
  // this process may not make or open the lock file (EACCES, EPERM), `needs_privilege` is set:
  // the folder is not the user's to install into.
  static Result<InstallLock> take(const std::filesystem::path& parent,
                                  bool* needs_privilege = nullptr);
  InstallLock(InstallLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstallLock& operator=(InstallLock&&) = delete;
  ~InstallLock();

 private:
  explicit InstallLock(int fd) : fd_(fd) {}
  int fd_;
};

// Removes the staging folders and old trees in `parent` that the rules above allow, while the
// caller holds the InstallLock of `parent`; a folder that cannot be removed is named on
// standard error and left. `running_executable` is the path of this process's executable.
void remove_leftover_staging(const std::filesystem::path& parent,
                             const std::filesystem::path& running_executable);

}  // namespace pindor::update
