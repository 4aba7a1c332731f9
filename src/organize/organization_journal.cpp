#include "organize/organization_journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/path_prefix.h"
#include "core/file_upsert.h"
#include "core/now.h"
#include "organize/file_mover.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;

std::string missing_message(const std::string& path) {
  return fmt::format("Cannot revert because this file is missing: {}", path);
}

std::string occupied_message(const std::string& path) {
  return fmt::format("Cannot revert because the original path already exists: {}", path);
}

bool something_at(const std::string& path, platform::FileOperations& ops) {
  return ops.metadata(path, platform::FollowLinks::kNo).ok();
}

bool regular_file_at(const std::string& path, platform::FileOperations& ops) {
  auto metadata = ops.metadata(path, platform::FollowLinks::kYes);
  return metadata && metadata->kind == platform::FileKind::kRegular;
}

bool nothing_at(const std::string& path, platform::FileOperations& ops) {
  int err = 0;
  return !ops.metadata(path, platform::FollowLinks::kNo, &err) && err == ENOENT;
}

bool same_contents(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    const auto n = first.gcount();
    if (first.bad() || second.bad() || n != second.gcount()) return false;
    if (!std::equal(x.begin(), x.begin() + n, y.begin())) return false;
    if (n < static_cast<std::streamsize>(x.size())) return true;  // both ended here
  }
}

// A move across volumes links its copy into place before it removes the source, so a run
// killed in between leaves the file at both places: the same link text, or a regular file of
// the same size, modification time to the nanosecond, permission bits and contents.
bool is_copy_left_behind(const OrganizationActionFile& file, platform::FileOperations& ops) {
  auto at_new = ops.metadata(file.new_path, platform::FollowLinks::kNo);
  auto at_original = ops.metadata(file.original_path, platform::FollowLinks::kNo);
  if (!at_new || !at_original || at_new->kind != at_original->kind) return false;
  if (at_new->kind == platform::FileKind::kSymlink) {
    auto a = ops.read_link(file.new_path);
    auto b = ops.read_link(file.original_path);
    return a && b && *a == *b;
  }
  return at_new->kind == platform::FileKind::kRegular &&
         at_new->size_bytes == at_original->size_bytes &&
         at_new->modified_ns == at_original->modified_ns &&
         (at_new->mode & 07777) == (at_original->mode & 07777) &&
         same_contents(file.new_path, file.original_path);
}

enum class RevertStep {
  kMoveBack,
  kAlreadyBack,     // nothing at the new place, the file at its former one: only re-index
  kCopyLeftBehind,  // the same file at both places: the one at the new place goes
};

// What undoing `file` takes now, or why it cannot be undone: missing from its new place (only
// a regular file counts) and not back at its former one either, or its former place taken by
// another file. A file found back at its former place (an undo stopped after moving it, the
// user moving it back by hand, or a run stopped before its move) needs no move.
Result<RevertStep> revert_step(const OrganizationActionFile& file, platform::FileOperations& ops) {
  if (nothing_at(file.new_path, ops)) {
    if (regular_file_at(file.original_path, ops)) return RevertStep::kAlreadyBack;
    return fail(missing_message(file.new_path));
  }
  if (!regular_file_at(file.new_path, ops)) return fail(missing_message(file.new_path));
  if (!something_at(file.original_path, ops)) return RevertStep::kMoveBack;
  if (is_copy_left_behind(file, ops)) return RevertStep::kCopyLeftBehind;
  return fail(occupied_message(file.original_path));
}

// The scan root that holds `path`; the deepest one when roots nest, "" when none does.
Result<std::string> scan_root_for(Database& db, const std::string& path) {
  auto stmt = db.prepare("SELECT path FROM scan_roots");
  if (!stmt) return stmt.take_error();
  std::string best;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    std::string root = stmt->column_text(0);
    if (!root.empty() && lies_within(path, root) && root.size() > best.size()) {
      best = std::move(root);
    }
  }
  return best;
}

Status bind_run(Database& db, std::string_view sql, int64_t first,
                std::optional<int64_t> second = std::nullopt) {
  auto stmt = db.prepare(sql);
  if (!stmt) return stmt.take_error();
  stmt->bind(1, first);
  if (second) stmt->bind(2, *second);
  return stmt->run();
}

}  // namespace

Result<std::vector<OrganizationActionFile>> load_action_files(Database& db, int64_t action_id) {
  auto stmt = db.prepare(
      "SELECT original_path, new_path FROM organization_action_files WHERE action_id = ?1 "
      "ORDER BY id ASC");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, action_id);
  std::vector<OrganizationActionFile> files;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) return files;
    files.push_back({stmt->column_text(0), stmt->column_text(1)});
  }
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

Result<std::vector<OrganizationAction>> list_organization_actions(SharedDatabase& shared) {
  auto db = shared.lock();
  return load_organization_actions(*db);
}

Result<std::vector<OrganizationAction>> revert_organization_action(int64_t id,
                                                                   SharedDatabase& shared,
                                                                   platform::FileOperations& ops) {
  auto db = shared.lock();
  {
    auto state = db->prepare("SELECT reverted_at FROM organization_actions WHERE id = ?1");
    if (!state) return state.take_error();
    state->bind(1, id);
    auto row = state->step();
    if (!row) return row.take_error();
    if (*row && !state->column_is_null(0)) return fail("This action has already been reverted.");
  }
  auto files = load_action_files(*db, id);
  if (!files) return files.take_error();

  // A problem found late would leave the entry half undone, so every file is checked, in the
  // order of undoing, before the first one moves.
  for (auto it = files->rbegin(); it != files->rend(); ++it) {
    if (auto step = revert_step(*it, ops); !step) return step.take_error();
  }

  StaleCopySweeper sweeper(ops);
  for (auto it = files->rbegin(); it != files->rend(); ++it) {
    const auto& file = *it;
    // A run killed while copying into either folder may have left its temporary copy there.
    sweeper.sweep(fs::path(file.new_path).parent_path());
    sweeper.sweep(fs::path(file.original_path).parent_path());
    auto step = revert_step(file, ops);
    if (!step) return step.take_error();
    if (*step == RevertStep::kMoveBack) {
      MoveFailure failure = MoveFailure::kNone;
      if (auto moved = move_file_safely(file.new_path, file.original_path, ops, &failure); !moved) {
        if (failure == MoveFailure::kDestinationExists) {
          return fail(occupied_message(file.original_path));
        }
        return moved.take_error();
      }
    } else if (*step == RevertStep::kCopyLeftBehind) {
      if (auto removed = ops.remove_file(file.new_path); !removed) return removed.take_error();
    }
    auto root = scan_root_for(*db, file.original_path);
    if (!root) return root.take_error();
    if (auto indexed = upsert_file_record(*db, file.original_path, *root); !indexed) {
      return indexed.take_error();
    }
    auto removed = db->prepare("DELETE FROM files WHERE path = ?1");
    if (!removed) return removed.take_error();
    removed->bind(1, std::string_view(file.new_path));
    if (auto done = removed->run(); !done) return done.take_error();
  }

  if (auto marked = bind_run(*db, "UPDATE organization_actions SET reverted_at = ?1 WHERE id = ?2",
                             now_ts(), id);
      !marked) {
    return marked.take_error();
  }
  return load_organization_actions(*db);
}

}  // namespace pindor
