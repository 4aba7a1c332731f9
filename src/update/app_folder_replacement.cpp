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
#include "update/app_folder.h"
#include "update/archive_unpack.h"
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

Status holds_app_folder(const fs::path& staging) {
  if (!holds_app_files(staging))
    return fail("The update archive holds no Pindor application folder.");
  return {};
}

// A write into the staging folder failed: the message names the folder that stays (the
// staging folder is removed) with the system's reason, such as a full disk.
Error unpack_failure(const fs::path& parent, int err) {
  return fail(fmt::format("The update could not be unpacked into {}: {}", parent.string(),
                          platform::os_error_message(err)));
}

// The marker records the signed version, whatever the archive's copy says; 0 or the errno.
int write_marker(const fs::path& staging, const SemanticVersion& version) {
  const int fd = ::open((staging / kAppMarker).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  DIR* listing = ::fdopendir(::dup(dir));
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
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      err = errno;
      break;
    }
    err = give_contents(sub, uid, gid);
    ::close(sub);
    if (err != 0) break;
  }
  ::closedir(listing);
  return err;
}

// The old tree is another user's (root's, as a rule): this user cannot remove it, nor can
// any later clean-up of theirs, so it is said once, with what to do, and left.
void report_foreign_old_tree(const fs::path& old_tree, uid_t owner) {
  std::string name = std::to_string(owner);
  if (const passwd* pw = ::getpwuid(owner)) name = pw->pw_name;
  std::fprintf(stderr,
               "Pindor: the previous version was left at %s: it belongs to %s, so this user "
               "cannot remove it; remove it with administrator rights (sudo rm -rf '%s')\n",
               old_tree.c_str(), name.c_str(), old_tree.c_str());
}

}  // namespace

ReplacementSeams system_replacement_seams() {
  return {platform::exchange_folders, platform::rename_folder_no_replace};
}

ReplacementOutcome replace_app_folder(const fs::path& folder, std::string_view archive,
                                      const SemanticVersion& version,
                                      const ReplacementSeams& seams) {
  auto installed = installed_version(folder);
  if (!installed) return {installed.take_error()};
  if (compare_precedence(version, *installed) <= 0) {
    return {fail(fmt::format("The update {} is not newer than the installed version {}.",
                             version.text(), installed->text()))};
  }
  struct stat old_folder;
  if (::stat(folder.c_str(), &old_folder) != 0) return {fail(platform::last_os_error())};

  const fs::path parent = folder.parent_path();
  // Held until this install ends, so that no other install's clean-up takes its folders.
  bool lock_needs_privilege = false;
  auto lock = InstallLock::take(parent, &lock_needs_privilege);
  if (!lock) return {lock.take_error(), lock_needs_privilege};
  const auto running = platform::executable_path();
  remove_leftover_staging(parent, running ? fs::path(*running) : fs::path());

  std::string name = (parent / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(name.data())) {
    const int err = errno;
    return {fail(fmt::format("{}: {}", parent.string(), platform::os_error_message(err))),
            privilege_error(err)};
  }
  const fs::path staging = name;
  const auto give_up = [&](Status why, bool needs_privilege = false) {
    log_leftover(platform::remove_tree(staging));
    return ReplacementOutcome{std::move(why), needs_privilege};
  };

  // The staging folder's mode and owner are set through this descriptor, never its name:
  // once it is the owner's, they could put a link there in a folder they may write.
  const int staging_fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (staging_fd < 0) return give_up(fail(platform::last_os_error()));
  const struct CloseFd {
    int fd;
    ~CloseFd() { ::close(fd); }
  } close_staging{staging_fd};
  struct stat staged;
  if (::fstat(staging_fd, &staged) != 0) return give_up(fail(platform::last_os_error()));
  if (staged.st_dev != old_folder.st_dev) {
    return give_up(fail("temp directory is not on the same mount point as the app"));
  }
  if (auto s = unpack_update_archive(archive, staging); !s) return give_up(s);
  if (auto s = holds_app_folder(staging); !s) return give_up(s);
  if (int e = write_marker(staging, version); e != 0) return give_up(unpack_failure(parent, e));
  // Root (the helper) installs for the folder's owner: the new tree is theirs, as the old one
  // was, or every later update of theirs would need administrator rights.
  const bool give_away =
      ::geteuid() == 0 && (old_folder.st_uid != ::geteuid() || old_folder.st_gid != ::getegid());
  if (give_away) {
    if (int e = give_contents(staging_fd, old_folder.st_uid, old_folder.st_gid); e != 0) {
      return give_up(
          fail(fmt::format("failed to install the update: {}", platform::os_error_message(e))));
    }
  }
  if (give_away && ::fchown(staging_fd, old_folder.st_uid, old_folder.st_gid) != 0) {
    return give_up(
        fail(fmt::format("failed to install the update: {}", platform::last_os_error())));
  }
  if (::fchmod(staging_fd, old_folder.st_mode & 07777) != 0) {
    return give_up(fail(platform::last_os_error()));
  }
  // One sync of the whole file system puts the new tree on disk before it replaces the old
  // one, instead of one fsync per file.
  if (int e = platform::sync_file_system(staging_fd); e != 0) {
    return give_up(unpack_failure(parent, e));
  }

  const auto finish = [&](const fs::path& old_tree) {
    if (auto s = platform::sync_folder(parent); !s) {
      std::fprintf(stderr, "Pindor: %s\n", s.error().c_str());
    }
    ::futimens(staging_fd, nullptr);  // the new folder's time is now
    const Status removed = platform::remove_tree(old_tree);
    if (!removed && ::geteuid() != 0 && old_folder.st_uid != ::geteuid()) {
      report_foreign_old_tree(old_tree, old_folder.st_uid);
    } else {
      log_leftover(removed);
    }
    return ReplacementOutcome{};
  };

  const int err = seams.exchange(staging, folder);
  if (err == 0) return finish(staging);  // staging now holds the old tree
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
  const fs::path previous = staging.string() + "-previous";
  if (int e = seams.rename_no_replace(folder, previous); e != 0) {
    return give_up(
        fail(fmt::format("failed to install the update: {}", platform::os_error_message(e))),
        privilege_error(e));
  }
  if (int e = seams.rename_no_replace(staging, folder); e != 0) {
    if (seams.rename_no_replace(previous, folder) != 0) {
      return {fail(fmt::format(
          "failed to install the update and to restore the previous app, which was left at {}",
          previous.string()))};
    }
    return give_up(
        fail(fmt::format("failed to install the update: {}", platform::os_error_message(e))));
  }
  return finish(previous);
}

}  // namespace pindor::update
