// FileRecord: one indexed file, one row of `files` without its search tokens. Every query
// that yields file records selects kFileRecordColumns and maps rows with row_to_file_record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/json_record.h"

namespace pindor {

struct FileRecord {
  int64_t id = 0;
  std::string path;
  std::string name;
  std::string extension;
  int64_t size_bytes = 0;
  std::optional<int64_t> created_at;
  std::optional<int64_t> modified_at;
  int64_t indexed_at = 0;
  std::string source_root;

  // The file's time: modified_at, else created_at.
  std::optional<int64_t> time() const { return modified_at ? modified_at : created_at; }

  bool operator==(const FileRecord&) const = default;
};

inline constexpr const char* kFileRecordColumns =
    "id, path, name, extension, size_bytes, created_at, modified_at, indexed_at, source_root";

// Reads columns 0..8; the first column of the wrong type (NULL in a required one included)
// fails with the database's message.
Result<FileRecord> row_to_file_record(const Statement& row);

// Steps `stmt` to the end, mapping every row; the first error's text, never a partial list.
Result<std::vector<FileRecord>> collect_rows(Statement& stmt);

// Keys in declared order; absent times as null.
OrderedJson to_json(const FileRecord& record);

// The object form or the 9-element array form.
Result<FileRecord> file_record_from_json(const Json& value);

}  // namespace pindor
