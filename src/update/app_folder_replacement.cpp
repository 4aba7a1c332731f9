#include "update/app_folder_replacement.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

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

// The marker records the signed version, whatever the archive's copy says.
Status write_marker(const fs::path& staging, const SemanticVersion& version) {
  const fs::path marker = staging / kAppMarker;
  std::ofstream out(marker, std::ios::trunc);
  out << marker_text(version);
  out.close();
  if (!out) return fail(fmt::format("{}: could not be written", marker.string()));
  return {};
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

  struct stat staged;
  if (::stat(staging.c_str(), &staged) != 0) return give_up(fail(platform::last_os_error()));
  if (staged.st_dev != old_folder.st_dev) {
    return give_up(fail("temp directory is not on the same mount point as the app"));
  }
  if (auto s = unpack_update_archive(archive, staging); !s) return give_up(s);
  if (auto s = holds_app_folder(staging); !s) return give_up(s);
  if (auto s = write_marker(staging, version); !s) return give_up(s);
  if (::chmod(staging.c_str(), old_folder.st_mode & 07777) != 0) {
    return give_up(fail(platform::last_os_error()));
  }
  if (auto s = platform::sync_tree(staging); !s) return give_up(s);

  const auto finish = [&](const fs::path& old_tree) {
    if (auto s = platform::sync_folder(parent); !s) {
      std::fprintf(stderr, "Pindor: %s\n", s.error().c_str());
    }
    ::utimensat(AT_FDCWD, folder.c_str(), nullptr, 0);  // the new folder's time is now
    log_leftover(platform::remove_tree(old_tree));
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
