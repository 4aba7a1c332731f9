// Moving and copying files without ever replacing or half-writing one.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace pindor::platform {

// Copies the contents of `from` into a new file `to`, created exclusively (it must not
// exist), with `from`'s permission bits and modification time, and fsyncs it. On any failure
// the partial `to` is removed and the error returned; `from` is never changed.
// A link is followed: its target's contents are copied.
Status copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, except that `from` must itself be a regular file: a link there fails (ELOOP) rather
// than being followed, so a source swapped for a link after it was checked is never copied.
Status copy_file_exclusive_nofollow(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

// Renames `from` to `to` only when `to` does not exist (renameat2 RENAME_NOREPLACE; where the
// file system refuses the flag, link + unlink, which never replaces either). `error_number`
// receives errno on failure (EEXIST when the destination appeared, EXDEV across volumes).
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int* error_number = nullptr);

// The same with the first attempt given: `rename_call` returns 0 or -1 with errno set, as
// renameat2 with RENAME_NOREPLACE does. Tests pass one that refuses the flag (EINVAL), as some
// file systems do, to reach the link + unlink way.
using NoReplaceRenameCall = int (*)(const char* from, const char* to);
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int* error_number, NoReplaceRenameCall rename_call);

}  // namespace pindor::platform
