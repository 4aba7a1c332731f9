// A real index for the organizer tests: a database file in a temp folder behind the shared
// connection the commands lock, filled through the file-record upsert from real files or with
// rows of chosen values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database.h"
#include "core/file_database.h"
#include "core/file_record.h"
#include "core/file_upsert.h"
#include "core/shared_database.h"
#include "testing/temp_dir.h"

namespace pindor::testing {

inline std::vector<std::string> paths_of(const std::vector<FileRecord>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

// Real files under `dir` recorded as a removal cut short leaves them: those of the scan root
// `live` (which the caller adds), and those of folders that are no longer roots. Of the latter,
// the rows of live/plain/gone are shown under `live` (which records them); those of
// live/node_modules/gone, live/.hid/gone (folders `live` never enters) and of `away` (outside
// every root) are left out. Each folder holds a file of one revision group ("site plan"), an
// old file and a file of 100 MiB or more (sparse); each left-out one also a revision group of
// its own ("survey notes"), and its files are the newest, the oldest and the largest, so that
// any rule reading them would put them first.
struct RowsOfRemovedRoots {
  std::string live;
  std::vector<std::string> shown;     // newest first
  std::vector<std::string> left_out;  // by folder
};

inline RowsOfRemovedRoots add_rows_of_removed_roots(Database& db, const std::filesystem::path& dir,
                                                    int64_t now) {
  constexpr int64_t kMiB = 1 << 20;
  RowsOfRemovedRoots out;
  out.live = (dir / "live").string();
  struct File {
    std::string name;
    long long mtime;
    int64_t size;  // 0: a few bytes
  };
  std::vector<std::pair<long long, std::string>> shown;
  auto record = [&](const std::string& folder, const std::string& root,
                    const std::vector<File>& files, bool is_shown) {
    for (const File& f : files) {
      const auto path = dir / folder / f.name;
      write_file(path, "x");
      if (f.size > 0) std::filesystem::resize_file(path, static_cast<uintmax_t>(f.size));
      set_mtime(path, f.mtime);
      auto r = upsert_file_record(db, path, (dir / root).string());
      EXPECT_TRUE(r.ok()) << path << ": " << r.error();
      if (is_shown) {
        shown.emplace_back(f.mtime, path.string());
      } else {
        out.left_out.push_back(path.string());
      }
    }
  };
  record(
      "live", "live",
      {{"site plan.pdf", now - 10, 0}, {"big.iso", now - 20, 100 * kMiB}, {"ledger.txt", 2000, 0}},
      true);
  record("live/plain/gone", "live/plain/gone",
         {{"site plan (1).pdf", now - 30, 0},
          {"big copy.iso", now - 40, 150 * kMiB},
          {"minutes.txt", 3000, 0}},
         true);
  int64_t newest = now + 100;
  for (const char* folder : {"live/node_modules/gone", "live/.hid/gone", "away"}) {
    record(folder, folder,
           {{"site plan (2).pdf", newest--, 0},
            {"survey notes.txt", newest--, 0},
            {"survey notes v2.txt", newest--, 0},
            {"huge.iso", newest--, 200 * kMiB},
            {"draft.txt", 1000, 0}},
           false);
  }
  std::sort(shown.rbegin(), shown.rend());
  for (auto& [mtime, path] : shown) out.shown.push_back(std::move(path));
  return out;
}

class OrganizeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_ / "index.sqlite";
    auto db = open_connection(db_path_);
    ASSERT_TRUE(db.ok()) << db.error();
    auto init = initialize_db(*db);
    ASSERT_TRUE(init.ok()) << init.error();
    shared_ = std::make_unique<SharedDatabase>(std::move(*db), db_path_);
  }

  // The connection stays usable in tests; the commands take the lock themselves.
  SharedDatabase::Guard guard() { return shared_->lock(); }

  // A real file recorded through the upsert under `root` ("" means the temp folder).
  FileRecord add_file(const std::string& relative, const std::string& contents = "x",
                      std::optional<long long> mtime = std::nullopt, const std::string& root = "") {
    const auto path = dir_ / relative;
    write_file(path, contents);
    if (mtime) set_mtime(path, *mtime);
    return index_path(path, root.empty() ? dir_.path().string() : root);
  }

  FileRecord index_path(const std::filesystem::path& path, const std::string& root) {
    auto g = guard();
    auto r = upsert_file_record(*g, path, root);
    EXPECT_TRUE(r.ok()) << path << ": " << r.error();
    return record(*g, path.string()).value_or(FileRecord{});
  }

  // A row with exactly these values, for files that need no disk presence.
  FileRecord add_row(const std::string& path, std::optional<int64_t> modified, int64_t size = 1,
                     std::optional<int64_t> created = std::nullopt, int64_t indexed = 1) {
    platform::FileMetadata meta{};
    meta.size_bytes = size;
    FileRow row = make_file_row(path, meta, "/", indexed);
    row.created_at = created;
    row.modified_at = modified;
    auto g = guard();
    auto r = write_file_row(*g, row);
    EXPECT_TRUE(r.ok()) << path << ": " << r.error();
    return record(*g, path).value_or(FileRecord{});
  }

  void add_scan_root(const std::string& path) {
    auto g = guard();
    auto stmt = g->prepare("INSERT INTO scan_roots (path, added_at) VALUES (?1, 1)");
    stmt->bind(1, std::string_view(path));
    EXPECT_TRUE(stmt->run().ok());
  }

  std::optional<FileRecord> record(const std::string& path) { return record(*guard(), path); }

  static std::optional<FileRecord> record(Database& db, const std::string& path) {
    auto stmt =
        db.prepare(std::string("SELECT ") + kFileRecordColumns + " FROM files WHERE path = ?1");
    stmt->bind(1, std::string_view(path));
    if (!*stmt->step()) return std::nullopt;
    return *row_to_file_record(*stmt);
  }

  // Empties the journal (entries, file rows and records of moves) for a table's next case.
  void clear_journal() {
    auto g = guard();
    for (const char* table :
         {"organization_move_records", "organization_action_files", "organization_actions"}) {
      EXPECT_TRUE(g->exec(std::string("DELETE FROM ") + table).ok()) << table;
    }
  }

  int64_t count(const std::string& sql) {
    auto g = guard();
    auto stmt = g->prepare(sql);
    EXPECT_TRUE(stmt.ok()) << sql;
    EXPECT_TRUE(*stmt->step());
    return stmt->column_int64(0);
  }

  TempDir dir_;
  std::filesystem::path db_path_;
  std::unique_ptr<SharedDatabase> shared_;
};

}  // namespace pindor::testing
