/*
 * Builds the `files` row for a path from its metadata and writes it through the cached upsert
 * statement; rows are deleted by exact path. make_file_row derives the name, extension and search
 * tokens. upsert_file_record reads metadata following links and stamps the row with now_ts.
 */
#include "core/file_upsert.h"

#include "base/unicode.h"
#include "base/utf8.h"
#include "core/now.h"

namespace pindor {

// A name that is not valid UTF-8 is stored empty, while the path is converted lossily.
std::string file_name_text(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  return is_valid_utf8(name) ? name : std::string();
}

// The extension is what follows the last dot, lowercased: "A.TAR.GZ" gives "gz", while ".bashrc"
// and "photo." give none.
std::string file_extension_text(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  const std::string extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return "";
  return unicode_lower(extension);
}

FileRow make_file_row(const std::filesystem::path& path, const platform::FileMetadata& metadata,
                      std::string_view source_root, int64_t now) {
  FileRow row;
  // The lossy conversion means any path can be stored, even one that is not valid UTF-8.
  row.path = lossy_utf8(path.native());
  row.name = file_name_text(path);
  row.extension = file_extension_text(path);
  row.size_bytes = metadata.size_bytes;
  row.created_at = metadata.birth_time;
  row.modified_at = metadata.modified_time;
  row.indexed_at = now;
  row.source_root = std::string(source_root);
  // Name "Report.PDF" at "/Docs/Report.PDF" gives the tokens "report.pdf /docs/report.pdf".
  row.search_tokens = unicode_lower(row.name) + " " + unicode_lower(row.path);
  return row;
}

Status write_file_row(Database& db, const FileRow& row) {
  // Parameters 1 to 9 follow FileRow's field order; run resets the statement, and the next cached
  // call clears its bindings.
  auto stmt = db.cached(kUpsertFileSql);
  if (!stmt) return stmt.take_error();
  (*stmt)
      ->bind(1, std::string_view(row.path))
      .bind(2, std::string_view(row.name))
      .bind(3, std::string_view(row.extension))
      .bind(4, row.size_bytes)
      .bind(5, row.created_at)
      .bind(6, row.modified_at)
      .bind(7, row.indexed_at)
      .bind(8, std::string_view(row.source_root))
      .bind(9, std::string_view(row.search_tokens));
  return (*stmt)->run();
}

Status upsert_file_record(Database& db, const std::filesystem::path& path,
                          std::string_view source_root) {
  // When the metadata cannot be read, nothing is written.
  auto metadata = platform::read_metadata(path, platform::FollowLinks::kYes);
  if (!metadata) return metadata.take_error();
  return write_file_row(db, make_file_row(path, *metadata, source_root, now_ts()));
}

Status delete_file_record(Database& db, std::string_view path) {
  // Only a row whose stored path matches this text byte for byte is removed; no match is not an
  // error.
  auto stmt = db.prepare("DELETE FROM files WHERE path = ?1");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, path);
  return stmt->run();
}

}  // namespace pindor
