// Whether two spellings of a name in one folder reach the same directory entry: on volumes
// that ignore case (FAT, exFAT, NTFS, ext4 with casefold) or Unicode forms, a name that differs
// from a file's own in those ways is still that file, and renaming the file to it changes
// nothing a user would want changed.
//
// Thread safety: safe from any thread (the file system is the only shared state).
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "platform/file_operations.h"

namespace pindor::platform {

// Whether two stat results describe one node: the same device and inode.
inline bool same_node(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `other` (a path in the folder of `file`) names the entry `file` itself:
// - the same name, byte for byte: yes;
// - nothing found at `other`: no (a rename there is a real one, for instance a change of case
//   on a volume that keeps case apart);
// - the folder holds an entry of exactly `other`'s name: no, that is another entry (another
//   file, or another hard link of this one);
// - otherwise the file system found `other` by matching it loosely to an entry of another
//   name. It is `file`'s when the two have the same device and inode, or, where a volume gives
//   each name looked up a node number of its own (FUSE), when the names differ at most in case
//   and Unicode form and the kind, size and modification time are the same.
// A lookup or listing that fails counts as "not the same": the caller then treats the name as
// taken or free as it would anyway.
bool names_same_entry(const std::filesystem::path& file, const std::filesystem::path& other,
                      FileOperations& ops = system_file_operations());

}  // namespace pindor::platform
