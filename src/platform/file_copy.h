// Moving and copying files without ever replacing or half-writing one.
#pragma once

#include <filesystem>
#include <functional>

#include "base/result.h"
#include "platform/file_hash.h"
#include "platform/file_metadata.h"

namespace pindor::platform {

// Copies the contents of `from` into a new file `to`, created exclusively (it must not
// exist), with `from`'s permission bits, fsyncs it and then gives it `from`'s access and
// modification times: set after the sync, since a FUSE volume may stamp the current time when
// it writes the file out. On any failure the partial `to` is removed and the error returned;
// `from` is never changed. A link is followed: its target's contents are copied.
Status copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, except that `from` must itself be a regular file and that neither path is reached
// through a link (link_free_path.h): a link at `from` or on the way to either fails (ELOOP)
// rather than being followed, so a source or folder swapped for a link after it was checked is
// never copied from or into. The copy is made with mode 0600 and gets `from`'s permission bits
// only once all of its bytes are written, so no one else reads it while it is incomplete.
Status copy_file_exclusive_nofollow(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

// Called while a copy is made, after each piece written, with the new file's path and the
// bytes written so far: tests look at a copy in progress, or hold it there.
using CopyObserver = std::function<void(const std::filesystem::path& copy, int64_t written)>;

// Either of the two as `follow` says; `content_hash` (when given) receives the BLAKE3 of the
// bytes copied, hashed on the way instead of by reading the file again.
Status copy_file_exclusive_hashed(const std::filesystem::path& from,
                                  const std::filesystem::path& to, FollowLinks follow,
                                  FileHash* content_hash, const CopyObserver& observer = {});

// Gives the entry `path` (a link there itself, not its target) the modification time
// `modified_ns` and the access time `accessed_ns` (nanoseconds since the epoch) where a step
// after they were set changed them: FAT through FUSE stamps the current time at a rename, so a
// file placed there by a move or a copy would otherwise show the time of the move. The time is
// read back from the name; when it differs it is set again by name (utimensat, not following a
// link, nor through a link on the way) and read once more. When it is still 2 seconds or more off
// (a volume's own steps are at most 2 seconds: FAT), one line naming the file goes to standard
// error. True when the time kept is within those 2 seconds.
bool keep_file_times(const std::filesystem::path& path, int64_t modified_ns, int64_t accessed_ns);

// Renames `from` to `to` only when `to` does not exist, whatever the file system supports,
// reaching both without a link on the way (link_free_path.h; a link there fails with ELOOP):
// - renameat2 with RENAME_NOREPLACE;
// - where the file system refuses the flag (EINVAL, ENOSYS: many FUSE volumes), a hard link
//   at `to` and then the removal of `from`, once `from` is seen to be that very node still; a
//   link is never made over an existing name;
// - where it makes no hard links either (FAT and exFAT through FUSE, phone and camera mounts
//   answer EPERM), `to` is first claimed with a new empty file (O_CREAT | O_EXCL, so a taken
//   name fails with EEXIST), then `from` is renamed over that claim. The claim is looked at
//   again just before: only while the name still holds that very empty file of ours is the
//   rename made, so the one file it can replace is our own empty claim. Should the claim have
//   been replaced or written to meanwhile, whatever holds the name now stays and the rename
//   fails with EEXIST. A run killed between the claim and the rename leaves the empty claim at
//   `to` and `from` untouched. Folders are not moved this way (the link's error is returned).
// `error_number` receives errno on failure (EEXIST when the destination appeared, EXDEV across
// volumes).
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int* error_number = nullptr);

// The system calls rename_no_replace is made of, on the descriptors of the two folders and the
// names in them, each returning what the system call does (a descriptor or 0, or -1 with errno
// set). Tests answer any of them as a file system without the feature would.
struct RenameCalls {
  using Pair = std::function<int(int from_folder, const char* from, int to_folder, const char* to)>;
  // renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE).
  Pair rename_no_replace;
  // linkat(from_folder, from, to_folder, to, 0).
  Pair link;
  // openat(to_folder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600): the
  // descriptor of the claim.
  std::function<int(int to_folder, const char* to)> create_exclusive;
  // renameat(from_folder, from, to_folder, to), which replaces.
  Pair rename;
  // unlinkat(folder, name, 0): the removal of the old name after the hard link.
  std::function<int(int folder, const char* name)> unlink;
};

// The real calls.
RenameCalls system_rename_calls();

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int* error_number, const RenameCalls& calls);

// The same with only the first attempt given: `rename_call` returns 0 or -1 with errno set, as
// renameat2 with RENAME_NOREPLACE does. Tests pass one that refuses the flag (EINVAL), as some
// file systems do, to reach the link + unlink way.
using NoReplaceRenameCall = int (*)(int from_folder, const char* from, int to_folder,
                                    const char* to);
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int* error_number, NoReplaceRenameCall rename_call);

}  // namespace pindor::platform
