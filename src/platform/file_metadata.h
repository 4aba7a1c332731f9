// File metadata as the indexer and the organizer need it, read through statx so that the
// birth time is available where the file system records it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"

namespace pindor::platform {

enum class FileKind { kRegular, kDirectory, kSymlink, kOther };

enum class FollowLinks { kYes, kNo };

struct FileMetadata {
  FileKind kind = FileKind::kOther;
  int64_t size_bytes = 0;
  // Whole seconds since the epoch; none where the file system keeps no such time.
  std::optional<int64_t> birth_time;
  std::optional<int64_t> modified_time;
  // The modification time to the nanosecond, before the epoch included: with device, inode and
  // size it tells whether a file changed between two looks.
  int64_t modified_ns = 0;
  // The access time the same way: a copy is given both times of its source.
  int64_t accessed_ns = 0;
  mode_t mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t link_count = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// `seconds` and `nanoseconds` since the epoch as one count of nanoseconds, held at the ends of
// the 64-bit range for a time after 2262 or before 1677 (its whole seconds then no longer exact).
int64_t nanoseconds_since_epoch(int64_t seconds, int64_t nanoseconds);

// Reads the metadata of `path`. The error text is the operating system's (os_error_message),
// and `error_number` (when given) receives errno so callers can tell "no such file" apart.
Result<FileMetadata> read_metadata(const std::filesystem::path& path, FollowLinks follow,
                                   int* error_number = nullptr);

// The same for the entry `name` of the folder descriptor `folder` (AT_FDCWD: the working
// folder), as statx reads it.
Result<FileMetadata> read_metadata_at(int folder, const char* name, FollowLinks follow,
                                      int* error_number = nullptr);

}  // namespace pindor::platform
