#include "organize/organization_journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/file_upsert.h"
#include "core/now.h"
#include "core/transaction.h"
#include "organize/file_mover.h"
#include "organize/journal_sql.h"
#include "organize/journaled_move.h"
#include "organize/move_folders.h"
#include "organize/move_record.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;

std::string missing_message(const std::string& path) {
  return fmt::format("Cannot revert because this file is missing: {}", path);
}

std::string occupied_message(const std::string& path) {
  return fmt::format("Cannot revert because the original path already exists: {}", path);
}

bool regular_file_at(const std::string& path, platform::FileOperations& ops) {
  auto metadata = ops.metadata(path, platform::FollowLinks::kYes);
  return metadata && metadata->kind == platform::FileKind::kRegular;
}

// One journal file row with its id, the key of its move records.
struct ActionFileRow {
  int64_t id = 0;
  OrganizationActionFile file;
};

Result<std::vector<ActionFileRow>> load_file_rows(Database& db, int64_t action_id) {
  auto stmt = db.prepare(
      "SELECT id, original_path, new_path FROM organization_action_files WHERE action_id = ?1 "
      "ORDER BY id ASC");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, action_id);
  std::vector<ActionFileRow> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) return rows;
    rows.push_back({stmt->column_int64(0), {stmt->column_text(1), stmt->column_text(2)}});
  }
}

enum class RevertStep {
  kMoveBack,
  kAlreadyBack,      // an earlier, stopped undo brought it back: only re-index
  kCopyLeftBehind,   // the same file at both places: the one at the new place goes
  kClaimLeftBehind,  // an earlier undo's empty claim at the former place: it goes, the file back
  kMissing,          // nothing at the new place: left as it is, the others still go back
};

// What undoing `file` takes now, checked just before its own move, or why it cannot be undone.
// Only the record of an earlier undo's move (`undone`) tells a file it brought back from
// another one at the former place, or an empty claim it left there on a volume without hard
// links while the file stayed at its new place; without one, nothing at the new place is
// kMissing, anything there but a regular file is "missing" at once, and anything at its former
// place "already exists", unless the two places hold the same file twice, as a move across
// volumes killed between linking its copy and removing the source leaves it. Reads whole files
// where it must: called without the shared connection's lock.
Result<RevertStep> revert_step(const OrganizationActionFile& file, const MoveRecord* undone,
                               platform::FileOperations& ops) {
  auto at_original = ops.metadata(file.original_path, platform::FollowLinks::kNo);
  if (undone && at_original) {
    if (is_restored_by(*undone, file.original_path, *at_original, ops)) {
      return RevertStep::kAlreadyBack;
    }
    if (at_original->kind == platform::FileKind::kRegular && at_original->size_bytes == 0) {
      auto at_new = ops.metadata(file.new_path, platform::FollowLinks::kNo);
      if (at_new && is_recorded_source(*undone, file.new_path, *at_new, ops)) {
        return RevertStep::kClaimLeftBehind;
      }
    }
  }
  int err = 0;
  if (!ops.metadata(file.new_path, platform::FollowLinks::kNo, &err) && err == ENOENT) {
    return RevertStep::kMissing;
  }
  if (!regular_file_at(file.new_path, ops)) return fail(missing_message(file.new_path));
  if (!at_original) return RevertStep::kMoveBack;
  if (is_second_copy(file.new_path, file.original_path, ops)) return RevertStep::kCopyLeftBehind;
  return fail(occupied_message(file.original_path));
}

// Whether the entry `id` exists and has been reverted.
Result<bool> already_reverted(Database& db, int64_t id) {
  auto state = db.prepare("SELECT reverted_at FROM organization_actions WHERE id = ?1");
  if (!state) return state.take_error();
  state->bind(1, id);
  auto row = state->step();
  if (!row) return row.take_error();
  return *row && !state->column_is_null(0);
}

}  // namespace

Result<std::vector<OrganizationActionFile>> load_action_files(Database& db, int64_t action_id) {
  auto rows = load_file_rows(db, action_id);
  if (!rows) return rows.take_error();
  std::vector<OrganizationActionFile> files;
  files.reserve(rows->size());
  for (auto& row : *rows) files.push_back(std::move(row.file));
  return files;
}

Result<std::vector<OrganizationAction>> load_organization_actions(Database& db) {
  auto stmt = db.prepare(
      "SELECT id, action_type, title, remark, created_at, reverted_at FROM organization_actions "
      "ORDER BY created_at DESC LIMIT 30");
  if (!stmt) return stmt.take_error();
  std::vector<OrganizationAction> actions;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    OrganizationAction a;
    a.id = stmt->column_int64(0);
    a.action_type = stmt->column_text(1);
    a.title = stmt->column_text(2);
    a.remark = stmt->column_optional_text(3);
    a.created_at = stmt->column_int64(4);
    a.reverted_at = stmt->column_optional_int64(5);
    actions.push_back(std::move(a));
  }
  for (auto& a : actions) {
    auto files = load_action_files(db, a.id);
    if (!files) return files.take_error();
    a.files = std::move(*files);
  }
  return actions;
}

Result<std::vector<OrganizationAction>> list_organization_actions(SharedDatabase& shared,
                                                                  platform::FileOperations& ops) {
  // A killed run's journal rows are settled first, so the list shows only moves that happened;
  // the settling reads what it compares before it takes the lock.
  if (auto settled = settle_interrupted_moves(shared, ops); !settled) return settled.take_error();
  auto db = shared.lock();
  return load_organization_actions(*db);
}

Result<std::vector<OrganizationAction>> revert_organization_action(int64_t id,
                                                                   SharedDatabase& shared,
                                                                   platform::FileOperations& ops) {
  if (auto settled = settle_interrupted_moves(shared, ops); !settled) return settled.take_error();
  const JournalRun run;
  std::vector<ActionFileRow> rows;
  std::map<int64_t, MoveRecord> undone;
  {
    auto db = shared.lock();
    auto reverted = already_reverted(*db, id);
    if (!reverted) return reverted.take_error();
    if (*reverted) return fail("This action has already been reverted.");
    auto loaded = load_file_rows(*db, id);
    if (!loaded) return loaded.take_error();
    rows = std::move(*loaded);
    auto records = undo_records_of(*db, id);
    if (!records) return records.take_error();
    undone = std::move(*records);
  }

  // Last moved first, each file checked just before its own move: a file that cannot go back
  // stops the undo there, with the files after it in the entry already back. A file gone from
  // its new place is passed over, so that one file deleted from the stash does not keep every
  // file moved before it from coming back; the undo then ends naming the first such file, the
  // entry stays open, and a retry brings back whatever became possible meanwhile. The lock of
  // the shared connection is taken for the journal's statements and the placing of each file
  // only; what reads, copies or removes whole files runs without it.
  //
  // A file whose folders (in the stash or where it goes back to) have a link on the way, or
  // changed during its move, is passed over the same way: it stays where it is, and the undo
  // ends naming it.
  std::optional<std::string> first_left;
  auto leave = [&first_left](std::string message) {
    if (!first_left) first_left = std::move(message);
  };
  StaleCopySweeper sweeper(ops);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const auto& file = it->file;
    const fs::path new_folder = fs::path(file.new_path).parent_path();
    const fs::path former_folder = fs::path(file.original_path).parent_path();
    if (auto refusal = link_refusal_for(file.new_path, {new_folder, former_folder});
        !refusal.empty()) {
      leave(std::move(refusal));
      continue;
    }
    sweeper.sweep_both(file.new_path, file.original_path);
    const auto found = undone.find(it->id);
    auto step = revert_step(file, found == undone.end() ? nullptr : &found->second, ops);
    if (!step) return step.take_error();
    if (*step == RevertStep::kMissing) {
      leave(missing_message(file.new_path));
      continue;
    }
    if (*step == RevertStep::kClaimLeftBehind) {
      // Only our own empty claim, while the file is still at its new place: nothing is lost.
      if (auto removed = ops.remove_file(file.original_path); !removed) {
        return removed.take_error();
      }
      step = RevertStep::kMoveBack;
    }
    if (*step == RevertStep::kMoveBack) {
      auto source = ops.metadata(file.new_path, platform::FollowLinks::kNo);
      if (!source) return fail(missing_message(file.new_path));
      if (!former_folder.empty()) {
        if (auto made = ops.create_directories(former_folder); !made) {
          if (auto refusal = link_refusal_for(file.new_path, {former_folder}); !refusal.empty()) {
            leave(std::move(refusal));
            continue;
          }
          return made.take_error();
        }
      }
      bool refused = false;
      auto folders = MoveFolders::look(file.new_path, {new_folder, former_folder}, ops, &refused);
      if (!folders) {
        if (!refused) return folders.take_error();
        leave(folders.take_error().message);
        continue;
      }
      const std::string hash =
          content_hash_for_move(file.new_path, *source, file.original_path, ops);
      {
        auto db = shared.lock();
        if (auto recorded = write_move_record(*db, it->id, MoveDirection::kUndo, *source, hash);
            !recorded) {
          return recorded.take_error();
        }
      }
      JournaledMoveFailure failure = JournaledMoveFailure::kNone;
      auto moved = move_for_journal(shared, file.new_path, file.original_path, it->id,
                                    MoveDirection::kUndo, nullptr, ops, &failure, &*folders);
      if (!moved) {
        if (failure == JournaledMoveFailure::kRefused) {
          leave(moved.take_error().message);
          continue;
        }
        if (failure == JournaledMoveFailure::kDestinationExists) {
          return fail(occupied_message(file.original_path));
        }
        if (failure == JournaledMoveFailure::kSourceGone) {
          return fail(missing_message(file.new_path));
        }
        return moved.take_error();
      }
    } else if (*step == RevertStep::kCopyLeftBehind) {
      if (auto removed = ops.remove_file(file.new_path); !removed) return removed.take_error();
    } else {
      // Brought back by an earlier undo, which a kill may have stopped before it gave the file
      // back its time or removed the source of its copy.
      if (auto back = ops.metadata(file.original_path, platform::FollowLinks::kNo)) {
        restore_recorded_time(found->second, file.original_path, *back, ops);
      }
      if (is_second_copy(file.new_path, file.original_path, ops)) {
        if (auto removed = ops.remove_file(file.new_path); !removed) return removed.take_error();
      }
    }
    auto db = shared.lock();
    auto root = scan_root_for(*db, file.original_path);
    if (!root) return root.take_error();
    if (auto indexed = upsert_file_record(*db, file.original_path, *root); !indexed) {
      return indexed.take_error();
    }
    if (auto removed = delete_file_record(*db, file.new_path); !removed) {
      return removed.take_error();
    }
  }
  auto db = shared.lock();
  if (first_left) return fail(*first_left);

  {
    // The undo's records go with the mark that makes them needless.
    auto tx = Transaction::begin(*db, TransactionKind::kImmediate);
    if (!tx) return tx.take_error();
    if (auto marked = run_with_ids(
            *db, "UPDATE organization_actions SET reverted_at = ?1 WHERE id = ?2", {now_ts(), id});
        !marked) {
      return marked.take_error();
    }
    if (auto removed = remove_undo_records_of(*db, id); !removed) return removed.take_error();
    if (auto committed = tx->commit(); !committed) return committed.take_error();
  }
  return load_organization_actions(*db);
}

}  // namespace pindor
