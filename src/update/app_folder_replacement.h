// Replacing the application folder with the tree of a verified update archive, so that the
// folder is never half replaced: the archive is unpacked into a staging folder beside it (same
// file system), made durable (one sync of that file system), then swapped in with one
// atomic exchange and the parent fsynced. Where the file system cannot exchange, two
// no-replace renames do it, putting the old folder back when the second fails.
//
// The same routine runs in the app (a folder the user may write) and in the privileged
// helper (a folder owned by root); `needs_privilege` tells the app to go through the helper.
// Run as root, it gives the new tree the old folder's owner and group, and every run gives it
// the old folder's mode. A write that fails for want of room names the system's reason and
// the folder that stays, never the staging folder, which is removed. An old tree of another
// user's that this user cannot remove is named once on standard error with what to do.
//
// Thread safety: one replacement per folder at a time; the callers make sure of that.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "update/semantic_version.h"

namespace pindor::update {

// The file-system steps that tests make fail.
struct ReplacementSeams {
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename_no_replace;
};
ReplacementSeams system_replacement_seams();

struct ReplacementOutcome {
  Status status;
  // The folder or its parent may not be written by this process (EACCES, EPERM).
  bool needs_privilege = false;
};

// `version` is the verified version of `archive`; it must be above the folder's own.
ReplacementOutcome replace_app_folder(const std::filesystem::path& folder, std::string_view archive,
                                      const SemanticVersion& version,
                                      const ReplacementSeams& seams);

}  // namespace pindor::update
