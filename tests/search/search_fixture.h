// A real index for the search tests: a database file in a temp folder, filled through the
// file-record upsert from real files, or with rows of chosen times where a test needs them,
// each recorded under a listed scan root as the indexer records it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/file_database.h"
#include "core/file_record.h"
#include "core/file_upsert.h"
#include "testing/temp_dir.h"

namespace pindor::testing {

class IndexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = open_connection(dir_ / "index.sqlite");
    ASSERT_TRUE(db.ok()) << db.error();
    db_ = std::move(*db);
    auto init = initialize_db(db_);
    ASSERT_TRUE(init.ok()) << init.error();
  }

  // Writes a real file under the temp folder with the given modification time and records it
  // through the upsert, under `root` (a path inside the temp folder, "" for the temp folder),
  // which is listed as a scan root.
  std::string add_file(const std::string& relative, long long mtime, const std::string& root = "",
                       const std::string& contents = "x") {
    const auto path = dir_ / relative;
    write_file(path, contents);
    set_mtime(path, mtime);
    const std::string root_path = root.empty() ? dir_.path().string() : (dir_ / root).string();
    add_scan_root(root_path);
    auto r = upsert_file_record(db_, path, root_path);
    EXPECT_TRUE(r.ok()) << relative << ": " << r.error();
    return path.string();
  }

  // A row with exactly these times, for files that need no disk presence, recorded under
  // `source_root`, which is listed as a scan root unless it is "" (see add_row_of_no_root).
  void add_row(const std::string& path, std::optional<int64_t> modified,
               std::optional<int64_t> created = std::nullopt, int64_t indexed = 1,
               const std::string& source_root = "/", int64_t size = 1) {
    if (!source_root.empty()) add_scan_root(source_root);
    add_row_of_no_root(path, modified, created, indexed, source_root, size);
  }

  // The same row, its source_root left unlisted: the rows of a folder that is no longer a scan
  // root, which reads leave out.
  void add_row_of_no_root(const std::string& path, std::optional<int64_t> modified,
                          std::optional<int64_t> created, int64_t indexed,
                          const std::string& source_root, int64_t size) {
    platform::FileMetadata meta{};
    meta.size_bytes = size;
    FileRow row = make_file_row(path, meta, source_root, indexed);
    row.created_at = created;
    row.modified_at = modified;
    auto r = write_file_row(db_, row);
    EXPECT_TRUE(r.ok()) << path << ": " << r.error();
  }

  // Lists `path` as a scan root (once).
  void add_scan_root(const std::string& path) {
    auto stmt = db_.prepare("INSERT OR IGNORE INTO scan_roots (path, added_at) VALUES (?1, 1)");
    stmt->bind(1, std::string_view(path));
    EXPECT_TRUE(stmt->run().ok());
  }

  std::optional<FileRecord> record(const std::string& path) {
    auto stmt =
        db_.prepare(std::string("SELECT ") + kFileRecordColumns + " FROM files WHERE path = ?1");
    stmt->bind(1, std::string_view(path));
    if (!*stmt->step()) return std::nullopt;
    return *row_to_file_record(*stmt);
  }

  static std::vector<std::string> paths(const std::vector<FileRecord>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.path);
    return out;
  }

  TempDir dir_;
  Database db_;
};

}  // namespace pindor::testing
