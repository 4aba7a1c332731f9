// Recursive directory walking: depth first, each folder reported before its contents, the
// entries of a folder in the order its listing gives them. Symbolic links below the start are
// reported but never followed, and folders on kernel-made file systems (virtual_file_system.h)
// are not entered, so a walk never leaves the real tree below its start. The start itself may
// be a link to a folder when the caller says so (a scan root may be one).
//
// Only one directory is open at a time, so deep trees cost no file descriptors. The walk
// runs on its caller's thread; the visitor is called there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_metadata.h"

namespace pindor::platform {

struct WalkEntry {
  const std::string& path;  // start folder joined with the names below it
  std::string_view name;    // the final component
  FileKind kind;            // from the listing, without following links
  size_t depth;             // 1 for the start folder's own entries
};

enum class WalkAction {
  kContinue,     // go on; a folder is entered
  kSkipSubtree,  // a folder is not entered (no effect on other entries)
  kStop,         // end the whole walk
};

struct WalkVisitor {
  // Called for every entry below the start folder (the start folder itself is not reported).
  std::function<WalkAction(const WalkEntry&)> on_entry;
  // Called for a folder that cannot be listed (the start folder included) with the text
  // "IO error for operation on {path}: {os error}"; the walk goes on.
  std::function<void(const std::string& message)> on_error;
};

enum class WalkEnd {
  kComplete,  // every entry was visited (folders below that could not be listed excepted)
  kStopped,   // the visitor stopped the walk
  // The start folder's listing could not be read, or not whole (reported through on_error),
  // or the start lies on a kernel-made file system: what lies below it is unknown.
  kStartUnread,
};

// Walks below `start`, entering it through a link to a folder only when `start_link` is
// FollowLinks::kYes; entry paths then begin with `start` as given.
WalkEnd walk_directory(const std::filesystem::path& start, const WalkVisitor& visitor,
                       FollowLinks start_link = FollowLinks::kNo);

}  // namespace pindor::platform
