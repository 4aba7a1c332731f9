/*
 * Converts file rows between SQLite results and JSON. Reading a row checks each column's storage
 * type strictly in kFileRecordColumns order: required integers must be INTEGER, text must be TEXT,
 * and times may be INTEGER or NULL. The first mismatch ends the read with a message naming the
 * type, the index and the column. collect_rows applies this row by row to a stepped statement.
 * to_json and file_record_from_json use the same nine fields, in the same order, with the same key
 * names.
 */
#include "core/file_record.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace pindor {
namespace {

// The default branch covers SQLITE_NULL and any other code.
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// A REAL in column 4 of a kFileRecordColumns query reads "Invalid column type Real at index: 4,
// name: size_bytes".
Error wrong_type(const Statement& row, int column) {
  return Error{fmt::format("Invalid column type {} at index: {}, name: {}",
                           type_name(row.column_type(column)), column, row.column_name(column))};
}

// No conversion is made: the text '42' fails here instead of becoming 42.
Result<int64_t> int_column(const Statement& row, int column) {
  if (row.column_type(column) != SQLITE_INTEGER) return wrong_type(row, column);
  return row.column_int64(column);
}

Result<std::optional<int64_t>> optional_int_column(const Statement& row, int column) {
  const int type = row.column_type(column);
  if (type == SQLITE_NULL) return std::optional<int64_t>();
  if (type != SQLITE_INTEGER) return wrong_type(row, column);
  return std::optional<int64_t>(row.column_int64(column));
}

// A BLOB or number where text is required fails instead of being converted.
Result<std::string> text_column(const Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT) return wrong_type(row, column);
  return row.column_text(column);
}

}  // namespace

// Any column after index 8 is ignored. A failure discards the fields already filled.
Result<FileRecord> row_to_file_record(const Statement& row) {
  FileRecord r;
  auto id = int_column(row, 0);
  if (!id) return id.take_error();
  r.id = *id;
  auto path = text_column(row, 1);
  if (!path) return path.take_error();
  r.path = std::move(*path);
  auto name = text_column(row, 2);
  if (!name) return name.take_error();
  r.name = std::move(*name);
  auto extension = text_column(row, 3);
  if (!extension) return extension.take_error();
  r.extension = std::move(*extension);
  auto size = int_column(row, 4);
  if (!size) return size.take_error();
  r.size_bytes = *size;
  auto created = optional_int_column(row, 5);
  if (!created) return created.take_error();
  r.created_at = *created;
  auto modified = optional_int_column(row, 6);
  if (!modified) return modified.take_error();
  r.modified_at = *modified;
  auto indexed = int_column(row, 7);
  if (!indexed) return indexed.take_error();
  r.indexed_at = *indexed;
  auto root = text_column(row, 8);
  if (!root) return root.take_error();
  r.source_root = std::move(*root);
  return r;
}

// The statement is left where it stopped, not reset; on an error the rows gathered so far are
// dropped.
Result<std::vector<FileRecord>> collect_rows(Statement& stmt) {
  std::vector<FileRecord> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return row.take_error();
    if (!*row) return out;
    auto record = row_to_file_record(stmt);
    if (!record) return record.take_error();
    out.push_back(std::move(*record));
  }
}

// Absent times become null rather than missing keys, so every object has the same nine keys in
// this order.
OrderedJson to_json(const FileRecord& r) {
  OrderedJson j = OrderedJson::object();
  j["id"] = r.id;
  j["path"] = r.path;
  j["name"] = r.name;
  j["extension"] = r.extension;
  j["size_bytes"] = r.size_bytes;
  j["created_at"] = r.created_at ? OrderedJson(*r.created_at) : OrderedJson(nullptr);
  j["modified_at"] = r.modified_at ? OrderedJson(*r.modified_at) : OrderedJson(nullptr);
  j["indexed_at"] = r.indexed_at;
  j["source_root"] = r.source_root;
  return j;
}

// Each field is given both its array position and its key, matching to_json's order and names.
Result<FileRecord> file_record_from_json(const Json& value) {
  auto reader = RecordReader::open(value, "FileRecord", 9);
  if (!reader) return reader.take_error();
  FileRecord r;
  auto id = reader->required_int(0, "id");
  if (!id) return id.take_error();
  r.id = *id;
  auto path = reader->required_string(1, "path");
  if (!path) return path.take_error();
  r.path = std::move(*path);
  auto name = reader->required_string(2, "name");
  if (!name) return name.take_error();
  r.name = std::move(*name);
  auto extension = reader->required_string(3, "extension");
  if (!extension) return extension.take_error();
  r.extension = std::move(*extension);
  auto size = reader->required_int(4, "size_bytes");
  if (!size) return size.take_error();
  r.size_bytes = *size;
  auto created = reader->optional_int(5, "created_at");
  if (!created) return created.take_error();
  r.created_at = *created;
  auto modified = reader->optional_int(6, "modified_at");
  if (!modified) return modified.take_error();
  r.modified_at = *modified;
  auto indexed = reader->required_int(7, "indexed_at");
  if (!indexed) return indexed.take_error();
  r.indexed_at = *indexed;
  auto root = reader->required_string(8, "source_root");
  if (!root) return root.take_error();
  r.source_root = std::move(*root);
  return r;
}

}  // namespace pindor
