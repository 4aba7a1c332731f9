// Folder browsing: the child folders of one folder (or of every scan root) with the number of
// indexed files below each, merged from the disk and from the index.
//
// Thread safety: list_folder_children locks the shared connection for its whole run, disk
// reads included. add_disk_child_folders touches only the disk.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/json_record.h"
#include "core/shared_database.h"

namespace pindor {

struct FolderOption {
  std::string path;
  std::string name;
  int64_t file_count = 0;

  bool operator==(const FolderOption&) const = default;
};

OrderedJson to_json(const FolderOption& option);

// Child path text → entry, ordered by the bytes of the path.
using FolderChildren = std::map<std::string, FolderOption>;

// Serving function of "list_folder_children": children of `parent_path`, or of every scan
// root when it is absent, blank or "/"; sorted by path.
Result<std::vector<FolderOption>> list_folder_children(
    const std::optional<std::string>& parent_path, SharedDatabase& shared);
// The same on the caller's connection.
Result<std::vector<FolderOption>> list_folder_children_in(
    Database& db, const std::optional<std::string>& parent_path);

// Adds the sub-folders of `folder` on disk that the indexer would enter (no links followed),
// with file_count 0, unless already present. An unreadable folder adds nothing.
void add_disk_child_folders(const std::string& folder, FolderChildren& children);

}  // namespace pindor
