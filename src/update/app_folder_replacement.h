// Replacing the application folder with the tree of a verified update archive, so that the
// folder is never half replaced: the archive is unpacked into a staging folder beside it (same
// file system), made durable (one sync of that file system), then swapped in with one atomic
// exchange and the file system synced again. Where the file system cannot exchange, two
// no-replace renames do it, putting the old folder back when the second fails.
//
// The folder that holds the application folder is opened once, without following a link, and
// every step after that works through descriptors: the staging folder is made in it and opened
// at once, unpacked and marked through its own descriptor, and each step that must go by a
// name (the exchange, the renames, every removal) first checks that the name still leads to
// the device and inode this install made or found. A name that others rename meanwhile, or
// replace by a link, leads this install nowhere else.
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
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/semantic_version.h"

namespace pindor::update {

// The points between two steps of a replacement, where tests change what others could.
enum class ReplacementStep {
  parent_opened,    // the folder that holds the application folder is open
  staging_made,     // the staging folder is made and open
  entry_made,       // one more of the archive's entries is made
  entries_written,  // the archive's entries are made, before the folders' modes and times
  synced,           // the new tree is complete and on disk, before the exchange
  exchanged,        // the new tree is in place, before the old one is removed
};

// The file-system steps that tests make fail, and a call between steps. The renames take the
// open folder that holds both names.
struct ReplacementSeams {
  std::function<int(int, const std::string&, const std::string&)> exchange;
  std::function<int(int, const std::string&, const std::string&)> rename_no_replace;
  std::function<void(ReplacementStep)> between;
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
