#include "index/delivery_writer.h"

#include <cerrno>

#include "base/path_prefix.h"
#include "base/utf8.h"
#include "core/file_upsert.h"
#include "core/now.h"
#include "index/indexer.h"
#include "index/skip_rules.h"
#include "platform/directory_walker.h"

namespace pindor {

bool DeliveryWriter::apply(const std::string& path, const std::string& root) {
  Root& r = root_writer(root);
  if (r.removed) return true;
  if (!component_below(path, root)) {
    // The root itself, entered through a link too. One that is no folder now keeps its
    // rows, as it does in a pass.
    auto metadata = platform::read_metadata(path, platform::FollowLinks::kYes);
    if (!metadata || metadata->kind != platform::FileKind::kDirectory) return true;
    return walk(r, path, root, true);
  }
  int err = 0;
  auto metadata = platform::read_metadata(path, platform::FollowLinks::kNo, &err);
  if (metadata && metadata->kind == platform::FileKind::kRegular) {
    // Rows below a file are those of a folder it replaced.
    std::unordered_set<std::string> below;
    if (removable_rows(path, false, root, below) && !remove_rows(r, below)) return false;
    if (r.removed || should_skip_file_path(path)) return true;
    return queue(r, path, *metadata, root);
  }
  if (metadata && metadata->kind == platform::FileKind::kDirectory) {
    return walk(r, path, root, false);
  }
  // A path whose metadata cannot be read for another reason (a folder above it that can no
  // longer be searched, a passing I/O error) is not known to be gone: its rows stay.
  if (!metadata && err != ENOENT && err != ENOTDIR) return true;
  if (holds_other_root(path, root)) {
    // Another root inside it keeps its rows, as a missing root does in a pass.
    std::unordered_set<std::string> gone;
    return !removable_rows(path, true, root, gone) || remove_rows(r, gone);
  }
  r.removals.push_back(path);
  return queued_one();
}

bool DeliveryWriter::changed() const {
  if (walked_file_) return true;
  for (const auto& [root, r] : roots_) {
    if (r->writer.rows_written() > 0 || r->writer.rows_removed() > 0) return true;
  }
  return false;
}

DeliveryWriter::Root& DeliveryWriter::root_writer(const std::string& root) {
  auto& slot = roots_[root];
  // Single files that cannot be written are not reported by the watcher; the message of a
  // dropped batch comes last and is the one kept.
  if (!slot) slot = std::make_unique<Root>(db_, root, [this](std::string m) { error_ = m; });
  return *slot;
}

bool DeliveryWriter::queue(Root& r, const std::string& path, const platform::FileMetadata& metadata,
                           const std::string& root) {
  r.writer.add(make_file_row(path, metadata, root, now_ts()));
  return queued_one();
}

bool DeliveryWriter::queued_one() { return ++queued_ < kPassBatchSize || flush(); }

bool DeliveryWriter::flush() {
  queued_ = 0;
  for (auto& [root, r] : roots_) {
    if (r->removed || r->removals.empty()) continue;
    const auto outcome = r->writer.remove_trees(r->removals);
    r->removals.clear();
    if (!settle(*r, outcome)) return false;
  }
  for (auto& [root, r] : roots_) {
    if (r->removed || r->writer.size() == 0) continue;
    if (!settle(*r, r->writer.write())) return false;
  }
  return true;
}

bool DeliveryWriter::settle(Root& r, FileBatchWriter::Outcome outcome) {
  if (outcome == FileBatchWriter::Outcome::kRootRemoved) {
    r.removed = true;
    r.removals.clear();
  }
  return outcome != FileBatchWriter::Outcome::kDropped;
}

bool DeliveryWriter::holds_other_root(std::string_view folder, std::string_view root) const {
  for (const std::string& other : scan_roots_) {
    if (other != root && lies_within(other, folder)) return true;
  }
  return false;
}

bool DeliveryWriter::removable(std::string_view path, std::string_view source_root,
                               std::string_view folder, std::string_view root) const {
  bool recorded_above = false;
  for (const std::string& other : scan_roots_) {
    if (other == source_root && lies_within(folder, other)) recorded_above = true;
    if (other != root && lies_within(other, folder) && lies_within(path, other)) return false;
  }
  return recorded_above;
}

bool DeliveryWriter::removable_rows(const std::string& path, bool itself, const std::string& root,
                                    std::unordered_set<std::string>& out) {
  auto stmt = db_.cached(itself ? "SELECT path, source_root FROM files WHERE path = ?3 OR "
                                  "(path >= ?1 AND path < ?2)"
                                : "SELECT path, source_root FROM files WHERE path >= ?1 AND "
                                  "path < ?2");
  if (!stmt) return false;
  const PathRange below = below_folder(path);
  (*stmt)->bind(1, std::string_view(below.lower)).bind(2, std::string_view(below.upper));
  if (itself) (*stmt)->bind(3, std::string_view(path));
  bool read = true;
  while (true) {
    auto row = (*stmt)->step();
    if (!row) read = false;
    if (!row || !*row) break;
    std::string row_path = (*stmt)->column_text(0);
    if (removable(row_path, (*stmt)->column_text(1), path, root)) out.insert(std::move(row_path));
  }
  (*stmt)->reset();
  return read;
}

bool DeliveryWriter::remove_rows(Root& r, const std::unordered_set<std::string>& paths) {
  if (paths.empty()) return true;
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  return settle(r, r.writer.remove_paths(views));
}

bool DeliveryWriter::walk(Root& r, const std::string& folder, const std::string& root,
                          bool is_root) {
  std::unordered_set<std::string> unreached;
  const bool known = removable_rows(folder, true, root, unreached);
  // The root itself is not tested, as in a pass.
  if (!is_root && !should_enter(folder)) return !known || remove_rows(r, unreached);
  if (hooks_.before_walk) hooks_.before_walk(folder, is_root);
  size_t accepted = 1;  // the folder itself
  bool ok = true;
  bool cut = false;
  platform::WalkVisitor visitor;
  visitor.on_entry = [&](const platform::WalkEntry& entry) {
    if (!should_enter_name(entry.name) || !is_valid_utf8(entry.name)) {
      return platform::WalkAction::kSkipSubtree;
    }
    if (entry.kind == platform::FileKind::kRegular && !should_skip_file_name(entry.name)) {
      walked_file_ = true;
      int err = 0;
      auto metadata = platform::read_metadata(entry.path, platform::FollowLinks::kNo, &err);
      if (metadata && metadata->kind == platform::FileKind::kRegular) {
        unreached.erase(entry.path);
        ok = queue(r, entry.path, *metadata, root);
      } else if (!metadata && err != ENOENT) {
        // Listed but not readable (in a folder that can be listed but not searched, or a
        // passing I/O error): the file is there, so it keeps its row and goes to the upsert,
        // which reads it again, as in a pass.
        unreached.erase(entry.path);
        r.writer.add(entry.path, std::nullopt);
        ok = queued_one();
      }
      if (!ok || r.removed) return platform::WalkAction::kStop;
    }
    if (++accepted < kWatchWalkLimit) return platform::WalkAction::kContinue;
    cut = true;
    return platform::WalkAction::kStop;
  };
  const auto walked = platform::walk_directory(
      folder, visitor, is_root ? platform::FollowLinks::kYes : platform::FollowLinks::kNo);
  if (!ok || r.removed) return ok;
  if (cut) {
    if (hooks_.request_pass) hooks_.request_pass();
    return true;
  }
  if (!known || (is_root && walked == platform::WalkEnd::kStartUnread)) return true;
  return remove_rows(r, unreached);
}

}  // namespace pindor
