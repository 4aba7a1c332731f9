#include "index/scan_roots.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "base/path_prefix.h"
#include "base/utf8.h"
#include "core/now.h"
#include "core/transaction.h"
#include "platform/file_metadata.h"
#include "platform/os_error.h"

namespace pindor {
namespace {

Result<std::string> canonical_folder_text(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return fail("Could not read folder: " + platform::os_error_message(EINVAL));
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return fail("Could not read folder: " + platform::last_os_error());
  auto metadata = platform::read_metadata(resolved.get(), platform::FollowLinks::kYes);
  if (!metadata || metadata->kind != platform::FileKind::kDirectory) {
    return fail("Please choose an existing folder.");
  }
  return lossy_utf8(resolved.get());
}

// Removes the root `id` and its rows in the open transaction. Rows that another root still
// covers stay, recorded under the oldest such root (the one the watcher would pick): no pass
// follows a removal, so deleting them would lose them until the next one.
Status remove_root_rows(Database& db, int64_t id) {
  auto lookup = db.prepare("SELECT path FROM scan_roots WHERE id = ?1");
  if (!lookup) return lookup.take_error();
  lookup->bind(1, id);
  auto found = lookup->step();
  if (!found) return found.take_error();
  if (!*found) return {};
  const std::string removed = lookup->column_text(0);

  auto del_root = db.prepare("DELETE FROM scan_roots WHERE id = ?1");
  if (!del_root) return del_root.take_error();
  del_root->bind(1, id);
  if (auto s = del_root->run(); !s) return s;

  auto others = db.prepare("SELECT path FROM scan_roots ORDER BY added_at ASC");
  if (!others) return others.take_error();
  std::vector<std::string> remaining;
  while (true) {
    auto row = others->step();
    if (!row) return row.take_error();
    if (!*row) break;
    remaining.push_back(others->column_text(0));
  }
  auto relabel = db.prepare(
      "UPDATE files SET source_root = ?1 WHERE source_root = ?2 "
      "AND (path = ?1 OR (path >= ?3 AND path < ?4))");
  if (!relabel) return relabel.take_error();
  for (const std::string& root : remaining) {
    // Only a root inside the removed one, or one containing it, can cover its rows.
    if (!lies_within(root, removed) && !lies_within(removed, root)) continue;
    const PathRange below = below_folder(root);
    relabel->bind(1, std::string_view(root))
        .bind(2, std::string_view(removed))
        .bind(3, std::string_view(below.lower))
        .bind(4, std::string_view(below.upper));
    if (auto s = relabel->run(); !s) return s;
    relabel->reset();
  }

  auto del_files = db.prepare("DELETE FROM files WHERE source_root = ?1");
  if (!del_files) return del_files.take_error();
  del_files->bind(1, std::string_view(removed));
  return del_files->run();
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

Result<std::vector<ScanRoot>> add_scan_root(const std::string& path, SharedDatabase& shared,
                                            Indexer& indexer) {
  auto text = canonical_folder_text(path);
  if (!text) return text.take_error();
  {
    auto db = shared.lock();
    auto stmt = db->prepare("INSERT OR IGNORE INTO scan_roots (path, added_at) VALUES (?1, ?2)");
    if (!stmt) return stmt.take_error();
    stmt->bind(1, std::string_view(*text)).bind(2, now_ts());
    if (auto s = stmt->run(); !s) return s.take_error();
  }
  indexer.reindex();
  indexer.rewatch();
  return list_scan_roots(shared);
}

Result<std::vector<ScanRoot>> remove_scan_root(int64_t id, SharedDatabase& shared,
                                               Indexer& indexer) {
  {
    auto db = shared.lock();
    // IMMEDIATE: the removal reads, then writes; taking the write lock first keeps another
    // connection's commit from invalidating what it read.
    auto transaction = Transaction::begin(*db, TransactionKind::kImmediate);
    if (!transaction) return transaction.take_error();
    PINDOR_TRY(remove_root_rows(*db, id));
    PINDOR_TRY(transaction->commit());
  }
  indexer.rewatch();
  return list_scan_roots(shared);
}

}  // namespace pindor
