// Replacing a whole folder tree in one step, and the durable-write chores around it.
//
// exchange_folders swaps two paths atomically (renameat2 RENAME_EXCHANGE), so a reader sees
// either the old tree or the new one, never a mix. Some file systems refuse the flag
// (EINVAL); callers then fall back to two no-replace renames.
//
// Thread safety: stateless; safe from any thread.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/result.h"

namespace pindor::platform {

// 0, or the errno of renameat2(a, b, RENAME_EXCHANGE).
int exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// 0, or the errno of renaming `from` to `to` without ever replacing `to`.
int rename_folder_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes out everything of the file system that holds the open file or folder `fd` (syncfs),
// data and metadata alike; 0 or the errno (ENOSPC, EDQUOT, EIO... of a write-back that failed).
int sync_file_system(int fd);

// fsyncs one folder (after a rename inside it).
Status sync_folder(const std::filesystem::path& folder);

// Removes `root` and everything below it through descriptors: symbolic links are removed,
// never followed; a folder whose mode keeps even its owner out is opened as a path and made
// accessible through that descriptor. A mount point (a folder or file whose mount differs from
// its parent's, a bind mount of the same file system too) is never entered, changed or
// removed: it stays with every folder that holds it, and the failure names it.
Status remove_tree(const std::filesystem::path& root);

// Removes the folder `name` of the open folder `parent` the same way, provided it is still
// the folder `expected` (device and inode, from an lstat) once opened without following a
// link. `shown` names it in messages.
Status remove_folder_at(int parent, const std::string& name, const struct stat& expected,
                        const std::string& shown);

}  // namespace pindor::platform
