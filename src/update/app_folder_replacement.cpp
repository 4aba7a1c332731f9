#include "update/app_folder_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/executable_path.h"
#include "platform/folder_exchange.h"
#include "platform/os_error.h"
#include "platform/same_entry.h"
#include "platform/unique_fd.h"
#include "update/app_folder.h"
#include "update/archive_unpack.h"
#include "update/shell_word.h"
#include "update/staging_folders.h"

namespace pindor::update {
namespace {

namespace fs = std::filesystem;

void log_leftover(const Status& removed) {
  if (!removed)
    std::fprintf(stderr, "Pindor: could not remove an old update folder: %s\n",
                 removed.error().c_str());
}

bool privilege_error(int err) { return err == EACCES || err == EPERM; }

// A write into the staging folder failed: the message names the folder that stays (the
// staging folder is removed) with the system's reason, such as a full disk.
Error unpack_failure(const fs::path& parent, int err) {
  return fail(fmt::format("The update could not be unpacked into {}: {}", parent.string(),
                          platform::os_error_message(err)));
}

// The marker in the open staging folder records the signed version, whatever the archive's
// copy says (a new file in its place, so that no other name of the archive's file changes);
// 0 or the errno.
int write_marker(int staging, const SemanticVersion& version) {
  if (::unlinkat(staging, kAppMarker, 0) != 0 && errno != ENOENT) return errno;
  const int fd =
      ::openat(staging, kAppMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const std::string text = marker_text(version);
  size_t done = 0;
  int err = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// Gives everything inside the open folder `dir` to `uid`:`gid` through descriptors, links
// not followed; 0 or the errno. Run by root on the staging folder while it is root's and mode
// 0700, so no one else can reach inside.
int give_contents(int dir, uid_t uid, gid_t gid) {
  DIR* listing = ::fdopendir(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!listing) return errno;
  int err = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fchownat(dir, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
      err = errno;
      break;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    const UniqueFd sub(
        ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.ok()) {
      err = errno;
      break;
    }
    err = give_contents(sub.get(), uid, gid);
    if (err != 0) break;
  }
  ::closedir(listing);
  return err;
}

// The old tree is another user's (root's, as a rule): this user cannot remove it, nor can
// any later clean-up of theirs, so it is said once, with what to do, and left. The path is
// one shell word, whatever it holds, so that the command can be pasted as it is.
void report_foreign_old_tree(const fs::path& old_tree, uid_t owner) {
  std::string name = std::to_string(owner);
  if (const passwd* pw = ::getpwuid(owner)) name = pw->pw_name;
  std::fprintf(stderr,
               "Pindor: the previous version was left at %s: it belongs to %s, so this user "
               "cannot remove it; remove it with administrator rights (sudo rm -rf %s)\n",
               old_tree.c_str(), name.c_str(), shell_word(old_tree.native()).c_str());
}

}  // namespace

ReplacementSeams system_replacement_seams() {
  return {platform::exchange_entries, platform::rename_no_replace, {}};
}

ReplacementOutcome replace_app_folder(const fs::path& folder, std::string_view archive,
                                      const SemanticVersion& version,
                                      const ReplacementSeams& seams) {
  const auto between = [&](ReplacementStep step) {
    if (seams.between) seams.between(step);
  };
  const fs::path parent = folder.parent_path();
  const std::string app_name = folder.filename().string();
  // The only look at the parent by its path; from here on it is this descriptor.
  const UniqueFd parent_fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!parent_fd.ok()) {
    const int err = errno;
    return {fail(fmt::format("{}: {}", parent.string(), platform::os_error_message(err))),
            privilege_error(err)};
  }
  between(ReplacementStep::parent_opened);
  const UniqueFd app_fd(
      ::openat(parent_fd.get(), app_name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat old_folder;
  if (!app_fd.ok() || ::fstat(app_fd.get(), &old_folder) != 0) {
    return {fail(fmt::format("{}: {}", folder.string(), platform::last_os_error()))};
  }
  auto installed = installed_version_at(app_fd.get(), folder);
  if (!installed) return {installed.take_error()};
  if (compare_precedence(version, *installed) <= 0) {
    return {fail(fmt::format("The update {} is not newer than the installed version {}.",
                             version.text(), installed->text()))};
  }

  // Held until this install ends, so that no other install's clean-up takes its folders.
  bool lock_needs_privilege = false;
  auto lock = InstallLock::take(parent_fd.get(), parent, &lock_needs_privilege);
  if (!lock) return {lock.take_error(), lock_needs_privilege};
  const auto running = platform::executable_path();
  remove_leftover_staging(parent_fd.get(), parent, running ? fs::path(*running) : fs::path());

  int make_error = 0;
  auto made = make_staging_folder(parent_fd.get(), parent, &make_error);
  if (!made) return {made.take_error(), privilege_error(make_error)};
  const StagingFolder staging = std::move(*made);
  const int staging_fd = staging.fd.get();
  const auto give_up = [&](Status why, bool needs_privilege = false) {
    log_leftover(platform::remove_open_folder(parent_fd.get(), staging.name, staging_fd,
                                              (parent / staging.name).string()));
    return ReplacementOutcome{std::move(why), needs_privilege};
  };
  between(ReplacementStep::staging_made);
  if (staging.st.st_dev != old_folder.st_dev) {
    return give_up(fail("temp directory is not on the same mount point as the app"));
  }
  const auto unpacking = [&](UnpackStep step) {
    between(step == UnpackStep::entry_made ? ReplacementStep::entry_made
                                           : ReplacementStep::entries_written);
  };
  if (auto s = unpack_update_archive(archive, staging_fd, parent / staging.name, kMaxUnpackedBytes,
                                     unpacking);
      !s) {
    return give_up(s);
  }
  if (!holds_app_files_at(staging_fd)) {
    return give_up(fail("The update archive holds no Pindor application folder."));
  }
  if (int e = write_marker(staging_fd, version); e != 0) return give_up(unpack_failure(parent, e));
  // Root (the helper) installs for the folder's owner: the new tree is theirs, as the old one
  // was, or every later update of theirs would need administrator rights. The staging folder
  // is this install's own (its descriptor), so its owner and mode are set through it.
  const bool give_away =
      ::geteuid() == 0 && (old_folder.st_uid != ::geteuid() || old_folder.st_gid != ::getegid());
  if (give_away) {
    if (int e = give_contents(staging_fd, old_folder.st_uid, old_folder.st_gid); e != 0) {
      return give_up(
          fail(fmt::format("failed to install the update: {}", platform::os_error_message(e))));
    }
    if (::fchown(staging_fd, old_folder.st_uid, old_folder.st_gid) != 0) {
      return give_up(
          fail(fmt::format("failed to install the update: {}", platform::last_os_error())));
    }
  }
  if (::fchmod(staging_fd, old_folder.st_mode & 07777) != 0) {
    return give_up(fail(platform::last_os_error()));
  }
  // One sync of the whole file system puts the new tree on disk before it replaces the old
  // one, instead of one fsync per file.
  if (int e = platform::sync_file_system(staging_fd); e != 0) {
    return give_up(unpack_failure(parent, e));
  }
  between(ReplacementStep::synced);

  // The names are used once more, for the exchange: only while they still lead to this
  // install's staging folder and to the application folder it looked at.
  const auto still = [&](const std::string& name, const struct stat& expected) {
    struct stat st;
    return ::fstatat(parent_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           platform::same_node(st, expected);
  };
  const auto moved = [&](const std::string& name) {
    return fail(fmt::format("failed to install the update: {} was moved or replaced meanwhile",
                            (parent / name).string()));
  };
  if (!still(staging.name, staging.st)) return give_up(moved(staging.name));
  if (!still(app_name, old_folder)) return give_up(moved(app_name));

  const auto finish = [&](const std::string& old_name) {
    ::futimens(staging_fd, nullptr);  // the new folder's time is now
    if (int e = platform::sync_file_system(staging_fd); e != 0) {
      std::fprintf(stderr, "Pindor: %s: %s\n", parent.c_str(),
                   platform::os_error_message(e).c_str());
    }
    between(ReplacementStep::exchanged);
    const fs::path old_tree = parent / old_name;
    const Status removed =
        platform::remove_folder_at(parent_fd.get(), old_name, old_folder, old_tree.string());
    if (!removed && ::geteuid() != 0 && old_folder.st_uid != ::geteuid()) {
      report_foreign_old_tree(old_tree, old_folder.st_uid);
    } else {
      log_leftover(removed);
    }
    return ReplacementOutcome{};
  };

  const int err = seams.exchange(parent_fd.get(), staging.name, app_name);
  if (err == 0) return finish(staging.name);  // the staging name now holds the old tree
  if (err == EXDEV)
    return give_up(fail("temp directory is not on the same mount point as the app"));
  if (privilege_error(err)) {
    return give_up(fail(fmt::format("{}: {}", folder.string(), platform::os_error_message(err))),
                   true);
  }
  if (err != EINVAL) {
    return give_up(
        fail(fmt::format("failed to install the update: {}", platform::os_error_message(err))));
  }

  // No exchange on this file system: move the old folder aside, the new one in, and the old
  // one back should the second step fail.
  const std::string previous = staging.name + "-previous";
  if (int e = seams.rename_no_replace(parent_fd.get(), app_name, previous); e != 0) {
    return give_up(
        fail(fmt::format("failed to install the update: {}", platform::os_error_message(e))),
        privilege_error(e));
  }
  if (int e = seams.rename_no_replace(parent_fd.get(), staging.name, app_name); e != 0) {
    if (seams.rename_no_replace(parent_fd.get(), previous, app_name) != 0) {
      return {fail(fmt::format(
          "failed to install the update and to restore the previous app, which was left at {}",
          (parent / previous).string()))};
    }
    return give_up(
        fail(fmt::format("failed to install the update: {}", platform::os_error_message(e))));
  }
  return finish(previous);
}

}  // namespace pindor::update
