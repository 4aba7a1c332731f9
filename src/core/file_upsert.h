// The file-record upsert: every writer of `files` rows records a file from disk through here,
// keyed by path, so the stored columns are computed the same way everywhere; and the removal
// of one path's row, for the writers that follow a single file's move.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/database.h"
#include "platform/file_metadata.h"

namespace pindor {

// The column values of one `files` row, computed from a path and its metadata.
struct FileRow {
  std::string path;  // lossy UTF-8 text of the path
  std::string name;
  std::string extension;
  int64_t size_bytes = 0;
  std::optional<int64_t> created_at;
  std::optional<int64_t> modified_at;
  int64_t indexed_at = 0;
  std::string source_root;
  std::string search_tokens;
};

// The final component when it is valid UTF-8, else "".
std::string file_name_text(const std::filesystem::path& path);
// The lower-cased text after the last dot of the final component; "" when it has no dot, its
// only dot leads (".profile"), or it is not valid UTF-8.
std::string file_extension_text(const std::filesystem::path& path);

FileRow make_file_row(const std::filesystem::path& path, const platform::FileMetadata& metadata,
                      std::string_view source_root, int64_t now);

// The insert-or-update statement, parameters ?1..?9 in FileRow's field order.
inline constexpr const char* kUpsertFileSql =
    "INSERT INTO files (path, name, extension, size_bytes, created_at, modified_at, indexed_at, "
    "source_root, search_tokens) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(path) DO UPDATE SET name = excluded.name, extension = excluded.extension, "
    "size_bytes = excluded.size_bytes, created_at = excluded.created_at, "
    "modified_at = excluded.modified_at, indexed_at = excluded.indexed_at, "
    "source_root = excluded.source_root, search_tokens = excluded.search_tokens";

// Writes one computed row through the upsert statement.
Status write_file_row(Database& db, const FileRow& row);

// Reads `path`'s metadata (following links) and inserts or updates its row. A metadata
// failure returns the file-system error and writes nothing.
Status upsert_file_record(Database& db, const std::filesystem::path& path,
                          std::string_view source_root);

// Deletes the `files` row of `path`, if there is one.
Status delete_file_record(Database& db, std::string_view path);

}  // namespace pindor
