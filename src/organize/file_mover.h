// Moving one file without ever replacing or losing a file: the small path routines that
// executing a suggestion and undoing it share.
//
// Thread safety: pure functions over the file system; safe from any thread (the file system
// itself is the only shared state).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/file_operations.h"

namespace pindor {

// "stash", "archive" and "delete" give "stash"; "rename" gives "rename"; anything else
// "move". The text is trimmed and lower-cased first.
std::string normalize_action(std::string_view action);

// Replaces each of " * / : < > ? \ | by '-' and trims white space from both ends.
std::string clean_file_name(std::string_view text);

// `candidate` when nothing exists there, else the first free "stem (n).ext" beside it for n up
// to 9999. A lookup error other than "no such file" is reported, never taken as free; when
// every numbered name is taken: "Could not find a free name for {candidate}".
Result<std::filesystem::path> unique_destination(
    const std::filesystem::path& candidate,
    platform::FileOperations& ops = platform::system_file_operations());

enum class MoveFailure {
  kNone,
  kDestinationExists,  // something appeared at the destination; nothing was moved
  kOther,
};

// Moves the file `from` to `to`, creating `to`'s missing parent folders. Never replaces an
// existing file: renames without replacing, and only when the rename fails because `to` lies
// on another volume, copies into a temporary file beside `to`, links it into place without
// replacing and then removes `from`. A failure leaves the file at exactly one of the two
// places (a copy whose source cannot be removed is taken back) and returns the error text;
// `failure` tells a destination that appeared meanwhile apart from other errors.
Status move_file_safely(const std::filesystem::path& from, const std::filesystem::path& to,
                        platform::FileOperations& ops = platform::system_file_operations(),
                        MoveFailure* failure = nullptr);

// Whole-component containment of path texts: "/a/b" lies under "/a", "/a/bc" not under
// "/a/b". An empty folder counts as a prefix of every path.
bool lies_under_root(std::string_view path, std::string_view root);

}  // namespace pindor
