// Duplicate groups: indexed files of equal size whose contents hash to the same BLAKE3 value,
// ranked by the space the extra copies take. Reads the index and the files; changes nothing.
//
// Thread safety: duplicates::find opens a connection of its own and shares no state, so
// several calls may run at once on different threads, beside the index pass and the watcher.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/file_record.h"
#include "core/json_record.h"
#include "platform/file_hash.h"

namespace pindor::duplicates {

inline constexpr int64_t kMinimumSize = 32768;
inline constexpr int64_t kSizeGroupLimit = 2000;
inline constexpr int64_t kSampleLength = 65536;
inline constexpr int64_t kTailThreshold = 131072;

struct DuplicateGroup {
  std::string id;  // "dup-{size}-{first file's id}"
  int64_t size_bytes = 0;
  int64_t wasted_bytes = 0;       // (files - 1) * size_bytes
  std::vector<FileRecord> files;  // newest first; each file (inode) once

  bool operator==(const DuplicateGroup&) const = default;
};

OrderedJson to_json(const DuplicateGroup& group);

using Hash = platform::FileHash;

// The groups of `db_path`'s index, at most `limit` long, largest waste first.
Result<std::vector<DuplicateGroup>> find(const std::filesystem::path& db_path, uint64_t limit);

// Regroups `records` by the key `key_of` computes (none drops the record); groups of two or
// more, in the order their keys first appear.
std::vector<std::vector<FileRecord>> split_by(
    std::vector<FileRecord> records,
    const std::function<std::optional<Hash>(const FileRecord&)>& key_of);

// BLAKE3 of the first 64 KiB and, for files above 128 KiB, of the last 64 KiB; none when the
// file is not a regular file of exactly `expected_size` bytes or cannot be read.
std::optional<Hash> sample_hash(const std::string& path, int64_t expected_size);
// BLAKE3 of the whole content; none when it is not a regular file or cannot be read.
std::optional<Hash> content_hash(const std::string& path);

}  // namespace pindor::duplicates
