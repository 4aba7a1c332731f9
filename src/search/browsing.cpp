/*
 * Lists the child folders of one folder, or of every scan root, with a count of indexed files
 * beneath each. list_folder_children_in takes a read snapshot and the visible-row filter, then
 * fills a path-ordered map from the disk with zero counts. Next it walks every file row and adds
 * one to the child folder of the base that holds the file, creating entries the disk did not show.
 * list_folder_children only wraps this in the shared connection's lock.
 */
#include "search/browsing.h"

#include <filesystem>
#include <system_error>

#include "base/path_text.h"
#include "base/utf8.h"
#include "core/transaction.h"
#include "index/skip_rules.h"
#include "index/visible_rows.h"
#include "search/file_search.h"

namespace pindor {

OrderedJson to_json(const FolderOption& option) {
  OrderedJson j;
  j["path"] = option.path;
  j["name"] = option.name;
  j["file_count"] = option.file_count;
  return j;
}

void add_disk_child_folders(const std::string& folder, FolderChildren& children) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  if (ec) return;
  // increment(ec) stops at the first listing error; entries already added stay.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;  // the listing broke off; keep what was read
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a folder is not listed as one.
    const fs::file_status status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_directory(status)) continue;
    const std::string name = lossy_utf8(it->path().filename().native());
    if (!should_enter_name(name)) continue;
    std::string path = lossy_utf8(it->path().native());
    // An entry that is already present is kept, so a path reached from two roots appears once.
    if (children.count(path)) continue;
    FolderOption option{path, name, 0};
    children.emplace(std::move(path), std::move(option));
  }
}

Result<std::vector<FolderOption>> list_folder_children_in(
    Database& db, const std::optional<std::string>& parent_path) {
  ReadSnapshot snapshot(db);
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  auto rows = db.prepare("SELECT path, source_root FROM files");
  if (!rows) return rows.take_error();
  const std::optional<std::string> base = normalize_optional_folder(parent_path);

  FolderChildren children;
  if (base) {
    add_disk_child_folders(*base, children);
  } else {
    auto roots = db.prepare("SELECT path FROM scan_roots");
    if (!roots) return roots.take_error();
    while (true) {
      auto step = roots->step();
      if (!step) return step.take_error();
      if (!*step) break;
      add_disk_child_folders(roots->column_text(0), children);
    }
  }

  while (true) {
    auto step = rows->step();
    if (!step) return step.take_error();
    if (!*step) break;
    const std::string path = rows->column_text(0);
    const std::string recorded_root = rows->column_text(1);
    // Rows the visible filter hides are skipped; the root returned may differ from the recorded
    // one, and the shown root is the one used below.
    const std::string* shown_root = visible->shown_root(path, recorded_root);
    if (shown_root == nullptr) continue;
    const std::string& source_root = *shown_root;
    // A path with no parent text is treated as lying in its root.
    const std::string_view folder = parent_text(path).value_or(std::string_view(source_root));
    // Without a base, each file is measured against its own root, so files of every root fill one
    // map.
    const std::string_view b = base ? std::string_view(*base) : std::string_view(source_root);
    const std::optional<PathComponent> below = component_below(folder, b);
    // Files whose folder yields no component below the base, such as those directly in it, count
    // toward no child.
    if (!below) continue;
    std::string child = std::string(trim_trailing_slashes(b)) + "/" + std::string(below->name);
    auto it = children.find(child);
    if (it == children.end()) {
      const std::string name(last_component(child).value_or(child));
      // A name that is not valid UTF-8 falls back to the full path text.
      FolderOption option{child, is_valid_utf8(name) ? name : child, 0};
      it = children.emplace(child, std::move(option)).first;
    }
    // Every file below the child, at any depth, adds one to its count.
    it->second.file_count += 1;
  }

  std::vector<FolderOption> out;
  out.reserve(children.size());
  // Map order gives the result sorted by the bytes of each path.
  for (auto& [path, option] : children) out.push_back(std::move(option));
  return out;
}

Result<std::vector<FolderOption>> list_folder_children(
    const std::optional<std::string>& parent_path, SharedDatabase& shared) {
  // The lock stays held for the whole listing, disk reads included.
  auto db = shared.lock();
  return list_folder_children_in(*db, parent_path);
}

}  // namespace pindor
