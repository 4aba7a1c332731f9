// Replacing a whole folder tree in one step, and the durable-write chores around it.
//
// exchange_entries swaps two entries atomically (renameat2 RENAME_EXCHANGE), so a reader sees
// either the old tree or the new one, never a mix. Some file systems refuse the flag
// (EINVAL); callers then fall back to two no-replace renames. Everything here works relative
// to open folders, so that a folder renamed or replaced by a link meanwhile changes nothing
// outside the folder the caller opened.
//
// Thread safety: stateless; safe from any thread.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/result.h"

namespace pindor::platform {

// 0, or the errno of renameat2(dir, a, dir, b, RENAME_EXCHANGE): two entries of the open
// folder `dir` swapped, whatever their names lead to by then.
int exchange_entries(int dir, const std::string& a, const std::string& b);

// 0, or the errno of renaming `from` to `to` in the open folder `dir` without ever replacing
// `to`.
int rename_no_replace(int dir, const std::string& from, const std::string& to);

// Writes out everything of the file system that holds the open file or folder `fd` (syncfs),
// data and metadata alike; 0 or the errno (ENOSPC, EDQUOT, EIO... of a write-back that failed).
int sync_file_system(int fd);

// Removes the folder `name` of the open folder `parent` and everything below it through
// descriptors, provided it is still the folder `expected` (device and inode, from an lstat)
// once opened without following a link: symbolic links are removed, never followed; a folder
// whose mode keeps even its owner out is opened as a path and made accessible through that
// descriptor. A mount point (a folder or file whose mount differs from its parent's, a bind
// mount of the same file system too) is never entered, changed or removed: it stays with every
// folder that holds it, and the failure names it. `shown` names the folder in messages.
Status remove_folder_at(int parent, const std::string& name, const struct stat& expected,
                        const std::string& shown);

// Removes everything inside the open folder `fd` the same way, then the folder itself: at
// `name` of the open folder `parent` when that is still it (device and inode), else under the
// name it was moved to in `parent`. A folder moved out of `parent` meanwhile is emptied and
// left where it is; the failure says so.
Status remove_open_folder(int parent, const std::string& name, int fd, const std::string& shown);

}  // namespace pindor::platform
