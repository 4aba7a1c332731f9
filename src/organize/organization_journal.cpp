#include "organize/organization_journal.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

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

// Why `file` cannot be moved back now: missing from its new place (only a regular file
// counts), or its former place taken; none when it can.
std::optional<std::string> cannot_revert(const OrganizationActionFile& file,
                                         platform::FileOperations& ops) {
  auto metadata = ops.metadata(file.new_path, platform::FollowLinks::kYes);
  if (!metadata || metadata->kind != platform::FileKind::kRegular) {
    return missing_message(file.new_path);
  }
  if (something_at(file.original_path, ops)) return occupied_message(file.original_path);
  return std::nullopt;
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
    if (!root.empty() && lies_under_root(path, root) && root.size() > best.size()) {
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
  // order of undoing, before the first one moves. The order of the checks keeps the message
  // a file-by-file undo would give: after a revert that stopped part-way, the last moved file
  // is back at its former place and so reported missing from its new one.
  for (auto it = files->rbegin(); it != files->rend(); ++it) {
    if (auto problem = cannot_revert(*it, ops)) return fail(std::move(*problem));
  }

  for (auto it = files->rbegin(); it != files->rend(); ++it) {
    const auto& file = *it;
    if (auto problem = cannot_revert(file, ops)) return fail(std::move(*problem));
    MoveFailure failure = MoveFailure::kNone;
    if (auto moved = move_file_safely(file.new_path, file.original_path, ops, &failure); !moved) {
      if (failure == MoveFailure::kDestinationExists) {
        return fail(occupied_message(file.original_path));
      }
      return moved.take_error();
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
