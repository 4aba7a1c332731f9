#include "organize/suggestion_executor.h"

#include <fmt/format.h>

#include <vector>

#include "base/path_prefix.h"
#include "base/path_text.h"
#include "base/search_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "core/file_upsert.h"
#include "core/now.h"
#include "core/transaction.h"
#include "organize/file_mover.h"
#include "organize/journal_sql.h"
#include "organize/journaled_move.h"
#include "organize/move_folders.h"
#include "organize/move_record.h"
#include "platform/same_entry.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;

// A destination taken between the free-name check and the move is answered with the next
// free name; this bounds the retries when something keeps filling the folder.
constexpr int kMoveAttempts = 100;

std::string path_text(const fs::path& path) { return lossy_utf8(path.string()); }

// C path calls end a path at its first NUL, so a name holding one cannot be used at all.
std::optional<std::string> usable_text(const std::optional<std::string>& text) {
  if (!text || text->find('\0') != std::string::npos) return std::nullopt;
  return text;
}

// The stash sub-folder's name part: a cleaned title whose NULs would cut the path short.
std::string stash_title(const std::string& title) {
  std::string cleaned = clean_file_name(title);
  for (char& c : cleaned) {
    if (c == '\0') c = '-';
  }
  return cleaned;
}

// The components of `path` once "." and ".." are read, without the empty one a trailing slash
// leaves.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& part : path.lexically_normal()) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// Whether `a` and `b` are one folder written in two spellings that a volume ignoring case takes
// for the same entries, component by component: through FUSE each spelling gets a node number of
// its own, so the inodes alone do not tell. Names that differ otherwise end the test before any
// look at the disk.
bool same_folder_spelled_otherwise(const fs::path& a, const fs::path& b,
                                   platform::FileOperations& ops) {
  const auto x = components(a);
  const auto y = components(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (!same_text_ignoring_case_and_form(x[i].string(), y[i].string())) return false;
  }
  fs::path prefix;
  for (size_t i = 0; i < x.size(); ++i) {
    // Either spelling may be the one the folder lists.
    if (x[i] != y[i] && !platform::names_same_entry(prefix / x[i], prefix / y[i], ops) &&
        !platform::names_same_entry(prefix / y[i], prefix / x[i], ops)) {
      return false;
    }
    prefix /= x[i];
  }
  return true;
}

// Whether the folders `a` and `b` are one: the same components once "." and ".." are read, the
// same folder on disk (reached through a link, say), or the same entries spelled otherwise on a
// volume that ignores case.
bool same_folder(const fs::path& a, const fs::path& b, platform::FileOperations& ops) {
  const std::string x = a.lexically_normal().string();
  const std::string y = b.lexically_normal().string();
  if (lies_within(x, y) && lies_within(y, x)) return true;
  auto first = ops.metadata(a, platform::FollowLinks::kYes);
  auto second = ops.metadata(b, platform::FollowLinks::kYes);
  if (!first || !second || first->kind != platform::FileKind::kDirectory ||
      second->kind != platform::FileKind::kDirectory) {
    return false;
  }
  if (first->device == second->device && first->inode == second->inode) return true;
  return same_folder_spelled_otherwise(a, b, ops);
}

// Creates the missing folders of `folder` for moving `file` there, never through a link: one on
// the way sets `refused` with the message naming it.
Status create_target_folders(const fs::path& file, const fs::path& folder,
                             platform::FileOperations::NewFolders access,
                             platform::FileOperations& ops, bool* refused) {
  auto made = ops.create_directories(folder, access);
  if (made) return made;
  if (auto refusal = link_refusal_for(file, {folder}); !refusal.empty()) {
    *refused = true;
    return fail(refusal);
  }
  return made;
}

// The place the file should go, before a free name is picked; target folders are created.
// None where the file already is: a move into the folder it lies in, which would only rename
// it, and a rename to a name the file system takes for the file's own (the same name, or one
// that differs only in case or Unicode form on a volume that ignores those), which would only
// give it a numbered name. A target folder with a link on the way sets `refused`.
Result<std::optional<fs::path>> wanted_destination(const std::optional<fs::path>& data_folder,
                                                   const CleanupSuggestion& suggestion,
                                                   const FileRecord& file,
                                                   const std::string& file_name,
                                                   platform::FileOperations& ops, bool* refused) {
  *refused = false;
  const std::string action = normalize_action(suggestion.action);
  if (action == "rename") {
    auto parent = parent_text(file.path);
    if (!parent) return fail("Could not find the parent folder.");
    const auto wanted = usable_text(suggestion.suggested_name);
    const std::string name = wanted ? clean_file_name(*wanted) : std::string();
    // "." and ".." name the folders around the file, not a new name for it.
    if (name.empty() || name == "." || name == "..") {
      return fail("This rename suggestion does not include a new name.");
    }
    fs::path renamed = fs::path(std::string(*parent)) / name;
    if (platform::names_same_entry(file.path, renamed, ops)) return std::optional<fs::path>();
    return std::optional(std::move(renamed));
  }
  if (action == "stash") {
    if (!data_folder) {
      return fail("Could not resolve Pindor data folder: no home folder is known for this user");
    }
    const fs::path folder = *data_folder / kStashFolderName /
                            fmt::format("{}-{}", now_ts(), stash_title(suggestion.title));
    // The stash is the user's alone: its folders are made 0700 whatever the umask.
    if (auto made = create_target_folders(
            file.path, folder, platform::FileOperations::NewFolders::kPrivate, ops, refused);
        !made) {
      return made.take_error();
    }
    return std::optional(folder / file_name);
  }
  const auto wanted = usable_text(suggestion.suggested_folder);
  const std::string target(wanted ? trim_white_space(*wanted) : std::string_view());
  if (target.empty()) return fail("This move suggestion does not include a target folder.");
  fs::path folder;
  if (target.front() == '/') {
    folder = target;
  } else if (auto parent = parent_text(file.path)) {
    folder = fs::path(std::string(*parent)) / target;
  } else {
    const std::string_view root = trim_white_space(file.source_root);
    if (root.empty()) return fail("Could not find a base folder for this move.");
    folder = fs::path(std::string(root)) / target;
  }
  if (auto parent = parent_text(file.path);
      parent && same_folder(folder, std::string(*parent), ops)) {
    return std::optional<fs::path>();
  }
  if (auto made = create_target_folders(
          file.path, folder, platform::FileOperations::NewFolders::kAsTheUmaskGives, ops, refused);
      !made) {
    return made.take_error();
  }
  return std::optional(folder / file_name);
}

// The journal row of one file and the record of its move, written together before the file
// moves; the row's id.
Result<int64_t> insert_file_row(Database& db, int64_t action_id, const std::string& original,
                                const std::string& destination,
                                const platform::FileMetadata& source,
                                const std::string& content_hash) {
  auto tx = Transaction::begin(db, TransactionKind::kImmediate);
  if (!tx) return tx.take_error();
  auto stmt = db.prepare(
      "INSERT INTO organization_action_files (action_id, original_path, new_path) "
      "VALUES (?1, ?2, ?3)");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, action_id)
      .bind(2, std::string_view(original))
      .bind(3, std::string_view(destination));
  if (auto done = stmt->run(); !done) return done.take_error();
  const int64_t row = db.last_insert_rowid();
  if (auto recorded = write_move_record(db, row, MoveDirection::kExecute, source, content_hash);
      !recorded) {
    return recorded.take_error();
  }
  if (auto done = tx->commit(); !done) return done.take_error();
  return row;
}

// A move that did not happen: its record and its journal row go together.
void drop_file_row(Database& db, int64_t row) {
  auto tx = Transaction::begin(db, TransactionKind::kImmediate);
  if (!tx) return;
  if (!remove_move_records(db, row, MoveDirection::kExecute)) return;
  if (!run_with_ids(db, "DELETE FROM organization_action_files WHERE id = ?1", {row})) return;
  (void)tx->commit();
}

Status set_new_path(Database& db, int64_t row_id, const std::string& destination) {
  auto stmt = db.prepare("UPDATE organization_action_files SET new_path = ?1 WHERE id = ?2");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, std::string_view(destination)).bind(2, row_id);
  return stmt->run();
}

}  // namespace

Result<OrganizationAction> execute_cleanup_suggestion(const CleanupSuggestion& suggestion,
                                                      const std::optional<std::string>& remark,
                                                      const std::optional<fs::path>& data_folder,
                                                      SharedDatabase& shared,
                                                      platform::FileOperations& ops) {
  if (suggestion.files.empty()) return fail("This suggestion does not include any files.");
  OrganizationAction action;
  action.action_type = normalize_action(suggestion.action);
  action.title = suggestion.title;
  action.remark = remark;
  action.created_at = now_ts();
  const bool stash = action.action_type == "stash";

  StaleCopySweeper sweeper(ops);
  if (auto settled = settle_interrupted_moves(shared, ops); !settled) return settled.take_error();
  const JournalRun run;
  {
    auto db = shared.lock();
    auto insert = db->prepare(
        "INSERT INTO organization_actions (action_type, title, remark, created_at) "
        "VALUES (?1, ?2, ?3, ?4)");
    if (!insert) return insert.take_error();
    insert->bind(1, std::string_view(action.action_type))
        .bind(2, std::string_view(action.title))
        .bind(3, action.remark)
        .bind(4, action.created_at);
    if (auto done = insert->run(); !done) return done.take_error();
    action.id = db->last_insert_rowid();
  }

  // The lock of the shared connection is taken for the journal's statements and the placing of
  // each file only; what looks at the disk, hashes or copies runs without it. A file whose
  // folders have a link on the way, or changed during its move, is left where it is and the
  // others go on; the run then ends with the message of the first such file.
  std::optional<std::string> first_refusal;
  auto refuse = [&first_refusal](const Error& refusal) {
    if (!first_refusal) first_refusal = refusal.message;
  };
  for (const FileRecord& file : suggestion.files) {
    // A path holding a NUL names no file: C path calls would cut it short and act on another
    // file, so it is passed over like a file that is gone.
    if (file.path.find('\0') != std::string::npos) continue;
    const fs::path from(file.path);
    // Only regular files are moved; a folder, FIFO or device named here is passed over like a
    // file that is gone.
    auto metadata = ops.metadata(from, platform::FollowLinks::kYes);
    if (!metadata || metadata->kind != platform::FileKind::kRegular) continue;
    const auto name = last_component(file.path);
    if (!name || name->empty() || !is_valid_utf8(*name)) {
      return fail("Could not read the file name.");
    }
    // The folder the file lies in, reached without a link, before anything is made for it.
    bool refused = false;
    if (auto looked = MoveFolders::look(from, {from.parent_path()}, ops, &refused); !looked) {
      if (!refused) return looked.take_error();
      refuse(looked.take_error());
      continue;
    }
    auto wanted_place =
        wanted_destination(data_folder, suggestion, file, std::string(*name), ops, &refused);
    if (!wanted_place) {
      if (!refused) return wanted_place.take_error();
      refuse(wanted_place.take_error());
      continue;
    }
    // Already where it should go: no move, passed over like a file that is gone.
    if (!*wanted_place) continue;
    const fs::path& wanted = **wanted_place;
    auto folders =
        MoveFolders::look(from, {from.parent_path(), wanted.parent_path()}, ops, &refused);
    if (!folders) {
      if (!refused) return folders.take_error();
      refuse(folders.take_error());
      continue;
    }

    sweeper.sweep(wanted.parent_path());
    auto planned = unique_destination(wanted, ops);
    if (!planned) {
      // A folder that became a link meanwhile fails the lookup; say so rather than its errno.
      if (auto held = folders->check(ops); !held) {
        refuse(held.take_error());
        continue;
      }
      return planned.take_error();
    }
    fs::path destination = std::move(*planned);

    // The row is written before the move, with the record of the move in progress: a run
    // killed between a move and its row would leave a moved file that no undo knows of, and
    // the record (the source's identity just before the move) tells a killed run's move that
    // never happened from one that did. The row always names the place being tried, so it is
    // corrected before a retry under another free name.
    auto source = ops.metadata(from, platform::FollowLinks::kNo);
    if (!source) {
      if (auto held = folders->check(ops); !held) refuse(held.take_error());
      continue;  // gone since it was looked at
    }
    const std::string hash = content_hash_for_move(from, *source, destination, ops);
    int64_t row = 0;
    {
      auto db = shared.lock();
      auto inserted =
          insert_file_row(*db, action.id, file.path, path_text(destination), *source, hash);
      if (!inserted) return inserted.take_error();
      row = *inserted;
    }
    int attempts = 1;
    const NextDestination next_destination = [&](Database& db) -> Result<std::optional<fs::path>> {
      // A destination taken between the free-name check and the move is answered with the
      // next free name.
      if (++attempts > kMoveAttempts) return std::optional<fs::path>();
      auto next = unique_destination(wanted, ops);
      if (!next) return next.take_error();
      if (auto corrected = set_new_path(db, row, path_text(*next)); !corrected) {
        return corrected.take_error();
      }
      return std::optional(std::move(*next));
    };
    JournaledMoveFailure failure = JournaledMoveFailure::kNone;
    auto moved = move_for_journal(shared, from, destination, row, MoveDirection::kExecute,
                                  next_destination, ops, &failure, &*folders);
    auto db = shared.lock();
    if (!moved) {
      // The file stayed where it was, so its row goes; the move's own error is the one worth
      // reporting. A file moved away meanwhile by someone else is passed over like a file
      // that is gone.
      drop_file_row(*db, row);
      if (failure == JournaledMoveFailure::kSourceGone) continue;
      if (failure == JournaledMoveFailure::kRefused) {
        refuse(moved.take_error());
        continue;
      }
      return moved.take_error();
    }
    destination = std::move(*moved);
    const std::string destination_text = path_text(destination);
    // A stash takes the file out of the index even when the data folder lies under its root.
    if (!stash && lies_within(destination_text, file.source_root)) {
      if (auto indexed = upsert_file_record(*db, destination, file.source_root); !indexed) {
        return indexed.take_error();
      }
    }
    if (auto removed = delete_file_record(*db, file.path); !removed) return removed.take_error();
    if (auto done = remove_move_records(*db, row, MoveDirection::kExecute); !done) {
      return done.take_error();
    }
    action.files.push_back({file.path, destination_text});
  }

  if (action.files.empty()) {
    auto db = shared.lock();
    if (auto removed =
            run_with_ids(*db, "DELETE FROM organization_actions WHERE id = ?1", {action.id});
        !removed) {
      return removed.take_error();
    }
    if (first_refusal) return fail(*first_refusal);
    return fail("No files were moved. They may have already been moved or removed.");
  }
  // The files that moved are journaled and can be undone; the one left behind is named.
  if (first_refusal) return fail(*first_refusal);
  return action;
}

}  // namespace pindor
