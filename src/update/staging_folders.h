// The folders an install makes beside the application folder, named ".pindor-update-XXXXXX":
// the new tree while it is unpacked, the old tree once exchanged, and "{name}-previous" when
// two renames stand in for the exchange; the lock that marks an install into that folder as
// running; and the removal of what an install that was killed or failed to clean up left.
//
// Everything here works in the folder that holds the application folder through a descriptor
// the caller opened once, never by its path again: others may be able to rename that folder's
// entries, or the folder itself, while an install runs.
//
// The lock is a flock on the file ".pindor-update.lock" beside the application folder, made
// with mode 0600 by the first install and kept. It belongs to the folder's owner (root, when
// it makes it, gives it to them): only they and root may open it, so no other user can hold
// it and block every update. It is opened without following a link and taken only when it is
// a regular file with one name, owned by this user or by the owner of the folder that holds it
// (who may replace anything there anyway), and open to no one else. What else stands at that
// name is refused as no lock file, before any question of rights, and a file found there is
// never changed: only the one this install made is given its mode and owner.
//
// The clean-up runs as root too, so the removal is strict: only in a folder that no one but
// the cleaning user may write (elsewhere another user could rename a folder of theirs, or one
// they moved in, to a staging name), only real folders (checked with lstat, opened without
// following links) owned by the cleaning user on the application folder's device, removed
// through their descriptors without entering or removing any mount point (nor what holds one);
// never a "-previous" tree (after a failed put-back it may be the only copy of the
// application), nor the folder that holds the running executable.
//
// Thread safety: the lock is taken per install; two takers in one process exclude each other.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace pindor::update {

using platform::UniqueFd;

inline constexpr const char* kStagingPrefix = ".pindor-update-";
inline constexpr const char* kInstallLockName = ".pindor-update.lock";

// An exclusive lock on the lock file in the folder that holds the application folder, held
// for a whole install by the app and by the helper alike.
class InstallLock {
 public:
  // Fails with "Another update is being installed." while another install holds it, and with
  // "{path}: not a lock file of this installer." for anything else at the lock's name. When
  // this process may not make or open the lock file (EACCES, EPERM), `needs_privilege` is set:
  // the folder is not the user's to install into. `parent` is the open folder (a path
  // descriptor will do) whose path is `shown`; with `make` false, only a lock file that is
  // already there is taken.
  static Result<InstallLock> take(int parent, const std::filesystem::path& shown,
                                  bool* needs_privilege = nullptr, bool make = true);
  // The same in the folder at `parent`, opened without following a link.
  static Result<InstallLock> take(const std::filesystem::path& parent,
                                  bool* needs_privilege = nullptr);
  InstallLock(InstallLock&& other) noexcept = default;
  InstallLock& operator=(InstallLock&&) = delete;

 private:
  explicit InstallLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

// A staging folder this process made: its name in the folder that holds the application
// folder, a descriptor for reading it, and its device and inode, which every later step that
// goes by the name compares first.
struct StagingFolder {
  std::string name;
  UniqueFd fd;
  struct stat st;
};

// Makes a new staging folder, mode 0700, in the open folder `parent` (path `shown`); on
// failure `error_number` receives the errno.
Result<StagingFolder> make_staging_folder(int parent, const std::filesystem::path& shown,
                                          int* error_number);

// Removes the staging folders and old trees in the open folder `parent` (path `shown`) that
// the rules above allow, while the caller holds the InstallLock of that folder; a folder that
// cannot be removed is named on standard error and left. `running_executable` is the path of
// this process's executable.
void remove_leftover_staging(int parent, const std::filesystem::path& shown,
                             const std::filesystem::path& running_executable);

// The clean-up alone, beside the application folder `app_folder`, when nothing is to be
// installed: it runs only under the install lock that an earlier install left there (this
// process must be able to open it; nothing is made and no rights are asked for), and stays
// silent when it cannot run.
void remove_leftovers_beside(const std::filesystem::path& app_folder,
                             const std::filesystem::path& running_executable);

}  // namespace pindor::update
