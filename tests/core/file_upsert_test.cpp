/*
 * Tests the path that puts one file into the files table and the text and JSON forms of its row.
 * The FileUpsertTest fixture opens a database in a temporary folder and initializes its schema
 * before each test. upsert_file_record reads the file's metadata and writes or updates a row keyed
 * by path. all() and tokens() read rows back through the same column list and row mapping the code
 * under test uses. The JSON tests pin the exact key order and the error text for each malformed
 * input.
 */
#include "core/file_upsert.h"

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "core/file_database.h"
#include "core/file_record.h"
#include "testing/temp_dir.h"

namespace pindor {
namespace {

using testing::TempDir;
using testing::write_file;

class FileUpsertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder and database for each test, so no rows carry over between tests.
    db_ = std::move(*open_connection(dir_ / "db.sqlite"));
    ASSERT_TRUE(initialize_db(db_).ok());
  }

  std::vector<FileRecord> all() {
    auto stmt =
        db_.prepare(std::string("SELECT ") + kFileRecordColumns + " FROM files ORDER BY id");
    // Throws on a mapping error rather than returning it; RowMappingReportsWrongColumnType checks
    // that error path separately.
    return *collect_rows(*stmt);
  }

  std::string tokens(const std::string& path) {
    auto stmt = db_.prepare("SELECT search_tokens FROM files WHERE path = ?1");
    stmt->bind(1, std::string_view(path));
    EXPECT_TRUE(*stmt->step());
    return stmt->column_text(0);
  }

  TempDir dir_;
  Database db_;
};

// The name and extension come from the path string alone. The extension is the text after the last
// dot, lowercased, so "archive.tar.gz" gives "gz". A leading-dot name or a trailing dot gives no
// extension. A name with invalid UTF-8 gives an empty name, and its extension is still read only
// when the extension's own bytes are valid.
TEST(FileNameTextTest, NamesAndExtensions) {
  struct Case {
    const char* path;
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {"/a/Photo.JPG", "Photo.JPG", "jpg"},
      {"/a/.bashrc", ".bashrc", ""},
      {"/a/archive.tar.gz", "archive.tar.gz", "gz"},
      {"/a/report.final.PDF", "report.final.PDF", "pdf"},
      {"/a/ends.", "ends.", ""},
      {"/a/noext", "noext", ""},
      {"/a/ÉTÉ.ÄBC", "ÉTÉ.ÄBC", "äbc"},
      {"/a/bad\xff.TXT", "", "txt"},
      {"/a/name.b\xffz", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name_text(c.path), c.name) << c.path;
    EXPECT_EQ(file_extension_text(c.path), c.extension) << c.path;
  }
}

TEST_F(FileUpsertTest, InsertsThenUpdatesTheSameRow) {
  const auto path = dir_ / "Docs" / "Report.PDF";
  write_file(path, "12345");
  testing::set_mtime(path, 1'700'000'000);
  ASSERT_TRUE(upsert_file_record(db_, path, dir_.path().string()).ok());
  auto rows = all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, path.string());
  EXPECT_EQ(rows[0].name, "Report.PDF");
  EXPECT_EQ(rows[0].extension, "pdf");
  EXPECT_EQ(rows[0].size_bytes, 5);
  EXPECT_EQ(rows[0].modified_at, 1'700'000'000);
  EXPECT_EQ(rows[0].source_root, dir_.path().string());
  // The search tokens are the lowercased name, one space, then the lowercased full path.
  EXPECT_EQ(tokens(path.string()), "report.pdf " + unicode_lower(path.string()));

  write_file(path, "1234567890");
  ASSERT_TRUE(upsert_file_record(db_, path, "other-root").ok());
  auto again = all();
  ASSERT_EQ(again.size(), 1u);
  // The second call keeps the row's id and overwrites its size and source root, so rows are
  // matched by path and not by content.
  EXPECT_EQ(again[0].id, rows[0].id);
  EXPECT_EQ(again[0].size_bytes, 10);
  EXPECT_EQ(again[0].source_root, "other-root");
}

TEST_F(FileUpsertTest, MissingFileWritesNothingAndKeepsRow) {
  const auto path = dir_ / "gone.txt";
  write_file(path, "x");
  ASSERT_TRUE(upsert_file_record(db_, path, "").ok());
  std::filesystem::remove(path);
  auto s = upsert_file_record(db_, path, "");
  ASSERT_FALSE(s.ok());
  // The error carries the operating system's message, and the row from the first call stays in the
  // table.
  EXPECT_NE(s.error().find("No such file or directory"), std::string::npos) << s.error();
  ASSERT_EQ(all().size(), 1u);
}

TEST_F(FileUpsertTest, TimesBeforeTheEpochAreStoredAsNull) {
  const auto path = dir_ / "old.txt";
  write_file(path, "x");
  testing::set_mtime(path, -86'400);
  ASSERT_TRUE(upsert_file_record(db_, path, "").ok());
  auto rows = all();
  ASSERT_EQ(rows.size(), 1u);
  // A modification time before the epoch is stored as NULL rather than as a negative number, and
  // it shows as JSON null.
  EXPECT_FALSE(rows[0].modified_at.has_value());
  EXPECT_TRUE(to_json(rows[0])["modified_at"].is_null());
}

TEST_F(FileUpsertTest, InvalidUtf8NameIsStoredLossily) {
  const auto path = dir_ / "caf\xe9-menu.TXT";
  write_file(path, "x");
  ASSERT_TRUE(upsert_file_record(db_, path, "").ok());
  auto rows = all();
  ASSERT_EQ(rows.size(), 1u);
  // The name is emptied, while the extension, whose bytes are valid, is still read.
  EXPECT_EQ(rows[0].name, "");
  EXPECT_EQ(rows[0].extension, "txt");
  // The invalid byte in the stored path is replaced by a valid sequence, and the rest of the path
  // is kept byte for byte.
  EXPECT_EQ(rows[0].path, dir_.path().string() + "/caf\xEF\xBF\xBD-menu.TXT");
  // The stored text is valid UTF-8, so it survives a JSON round trip.
  EXPECT_NO_THROW((void)to_json(rows[0]).dump());
}

TEST_F(FileUpsertTest, BirthTimeIsOptional) {
  // Where the file system records no birth time the row keeps NULL; where it does, the time
  // is never after the modification of a freshly written file.
  const auto path = dir_ / "fresh.txt";
  write_file(path, "x");
  ASSERT_TRUE(upsert_file_record(db_, path, "").ok());
  auto row = all().at(0);
  if (row.created_at) {
    // Allows one second of slack between the birth time and the modification time.
    EXPECT_LE(*row.created_at, *row.modified_at + 1);
  }
  // Metadata with no times gives a row with both times empty, and the last argument becomes
  // indexed_at unchanged.
  FileRow computed = make_file_row(path, platform::FileMetadata{}, "", 7);
  EXPECT_FALSE(computed.created_at.has_value());
  EXPECT_FALSE(computed.modified_at.has_value());
  EXPECT_EQ(computed.indexed_at, 7);
}

TEST(FileRecordJsonTest, WritesKeysInDeclaredOrder) {
  // Fields in declared order: id, path, name, extension, size_bytes, created_at, modified_at,
  // indexed_at, source_root.
  FileRecord r{1, "/a/b.txt", "b.txt", "txt", 3, std::nullopt, 5, 6, "/a"};
  EXPECT_EQ(to_json(r).dump(),
            R"({"id":1,"path":"/a/b.txt","name":"b.txt","extension":"txt","size_bytes":3,)"
            R"("created_at":null,"modified_at":5,"indexed_at":6,"source_root":"/a"})");
}

TEST(FileRecordJsonTest, ReadsObjectAndArrayForms) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  };
  // The object form ignores unknown keys and may omit created_at and modified_at, but it needs
  // source_root. The array form needs exactly nine elements. An id must be an integer within i64
  // range, so 1.5, 100.0, "1" and 2^63 are all refused.
  const Case cases[] = {
      {R"({"id":1,"path":"/p","name":"p","extension":"","size_bytes":0,"indexed_at":2,)"
       R"("source_root":"/","kind":"extra"})",
       nullptr},
      {R"([1,"/p","p","",0,null,3,2,"/"])", nullptr},
      {R"({"id":1,"path":"/p","name":"p","extension":"","size_bytes":0,"indexed_at":2})",
       "missing field `source_root`"},
      {R"([1,"/p","p","",0,null,3,2])",
       "invalid length 8, expected struct FileRecord with 9 elements"},
      {R"([1,"/p","p","",0,null,3,2,"/",4])",
       "invalid length 10, expected fewer elements in array"},
      {R"({"id":1.5,"path":"/p","name":"p","extension":"","size_bytes":0,"indexed_at":2,"source_root":"/"})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"id":100.0,"path":"/p","name":"p","extension":"","size_bytes":0,"indexed_at":2,"source_root":"/"})",
       "invalid type: floating point `100.0`, expected i64"},
      {R"({"id":"1","path":"/p","name":"p","extension":"","size_bytes":0,"indexed_at":2,"source_root":"/"})",
       "invalid type: string \"1\", expected i64"},
      {R"({"id":9223372036854775808,"path":"/p","name":"p","extension":"","size_bytes":0,"indexed_at":2,"source_root":"/"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("text")", "invalid type: string \"text\", expected struct FileRecord"},
  };
  for (const auto& c : cases) {
    auto r = file_record_from_json(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    } else {
      ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
      EXPECT_EQ(r->path, "/p");
    }
  }
}

TEST_F(FileUpsertTest, RowMappingReportsWrongColumnType) {
  auto stmt = db_.prepare(
      "SELECT 1, '/p', 'p', '', 0, NULL, NULL, NULL, '/' UNION ALL SELECT 2, '/q', 'q', '', 0, "
      "NULL, NULL, 5, '/'");
  auto rows = collect_rows(*stmt);
  ASSERT_FALSE(rows.ok());
  // Column 7 is indexed_at; the first row's NULL there fails the whole collection, and the second
  // row is never returned.
  EXPECT_NE(rows.error().find("index: 7"), std::string::npos) << rows.error();
}

}  // namespace
}  // namespace pindor
