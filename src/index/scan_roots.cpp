/*
 * Adds, lists and removes the rows of the scan_roots table. Adding first resolves the given path
 * to an absolute folder text with links resolved, then inserts it with the current time; removing
 * deletes by id. Each is written once as a template over a connection policy, Locking or Own, so
 * the SharedDatabase forms hold the lock for one database call at a time and never while the
 * indexer is called between them. Both end by reading the whole list again, newest first, on the
 * same policy.
 */
#include "index/scan_roots.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "base/utf8.h"
#include "core/now.h"
#include "platform/file_metadata.h"
#include "platform/os_error.h"

namespace pindor {
namespace {

Result<std::string> canonical_folder_text(const std::string& path) {
  // realpath reads a C string, which would end at the first NUL byte, so such a path is refused
  // before it is resolved.
  if (path.find('\0') != std::string::npos) {
    return fail("Could not read folder: " + platform::os_error_message(EINVAL));
  }
  // Given a null buffer, realpath allocates its result with malloc, which is why std::free
  // releases it.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return fail("Could not read folder: " + platform::last_os_error());
  auto metadata = platform::read_metadata(resolved.get(), platform::FollowLinks::kYes);
  // Links are followed, so a link to a folder is accepted and a path that resolves to a file gets
  // the user-facing message instead of an OS error.
  if (!metadata || metadata->kind != platform::FileKind::kDirectory) {
    return fail("Please choose an existing folder.");
  }
  return lossy_utf8(resolved.get());
}

}  // namespace

Result<std::vector<ScanRoot>> load_scan_roots(Database& db) {
  auto stmt = db.prepare("SELECT id, path, added_at FROM scan_roots ORDER BY added_at DESC");
  if (!stmt) return stmt.take_error();
  std::vector<ScanRoot> roots;
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    roots.push_back(ScanRoot{stmt->column_int64(0), stmt->column_text(1), stmt->column_int64(2)});
  }
  return roots;
}

Result<std::vector<ScanRoot>> list_scan_roots(SharedDatabase& shared) {
  auto db = shared.lock();
  return load_scan_roots(*db);
}

namespace {

// Runs `use` on the shared connection, locked for that call alone.
struct Locking {
  SharedDatabase& shared;
  template <typename Use>
  auto operator()(Use use) const {
    // A fresh lock for each call: add_root and remove_root take it once for the write and again
    // for the reload.
    auto db = shared.lock();
    return use(*db);
  }
};

// Runs `use` on the caller's own connection.
struct Own {
  Database& db;
  template <typename Use>
  auto operator()(Use use) const {
    return use(db);
  }
};

template <typename Connection>
Result<std::vector<ScanRoot>> add_root(const std::string& path, Connection with_db,
                                       Indexer& indexer) {
  auto text = canonical_folder_text(path);
  if (!text) return text.take_error();
  PINDOR_TRY(with_db([&](Database& db) -> Status {
    // With OR IGNORE, a row that breaks a uniqueness constraint is skipped without error, and the
    // pass and rewatch below still follow.
    auto stmt = db.prepare("INSERT OR IGNORE INTO scan_roots (path, added_at) VALUES (?1, ?2)");
    if (!stmt) return stmt.take_error();
    stmt->bind(1, std::string_view(*text)).bind(2, now_ts());
    return stmt->run();
  }));
  // Runs after the insert has returned and outside any lock Locking took.
  indexer.reindex();
  indexer.rewatch();
  // load_scan_roots itself is the use; a failed reload is returned as an error even though the
  // root was already added.
  return with_db(load_scan_roots);
}

template <typename Connection>
Result<std::vector<ScanRoot>> remove_root(int64_t id, Connection with_db, Indexer& indexer) {
  PINDOR_TRY(with_db([&](Database& db) -> Status {
    // An id with no row deletes nothing and still succeeds.
    auto stmt = db.prepare("DELETE FROM scan_roots WHERE id = ?1");
    if (!stmt) return stmt.take_error();
    stmt->bind(1, id);
    return stmt->run();
  }));
  // The root's rows go on the indexer's thread, a batch at a time.
  indexer.remove_rows_of_removed_roots();
  indexer.rewatch();
  return with_db(load_scan_roots);
}

}  // namespace

// Each public overload only chooses the connection policy and shares the template's steps.
Result<std::vector<ScanRoot>> add_scan_root(const std::string& path, SharedDatabase& shared,
                                            Indexer& indexer) {
  return add_root(path, Locking{shared}, indexer);
}

Result<std::vector<ScanRoot>> add_scan_root(const std::string& path, Database& db,
                                            Indexer& indexer) {
  return add_root(path, Own{db}, indexer);
}

Result<std::vector<ScanRoot>> remove_scan_root(int64_t id, SharedDatabase& shared,
                                               Indexer& indexer) {
  return remove_root(id, Locking{shared}, indexer);
}

Result<std::vector<ScanRoot>> remove_scan_root(int64_t id, Database& db, Indexer& indexer) {
  return remove_root(id, Own{db}, indexer);
}

}  // namespace pindor
