// Folder search: the indexed folders whose own names hold every search term, each with the
// count, total size and newest time of the candidate files below it. Folders are derived from
// file records: every candidate's ancestors up to its scan root are tested.
//
// Thread safety: find_folders uses the caller's connection and takes no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/json_record.h"
#include "search/search_request.h"

namespace pindor {

struct FolderMatch {
  std::string path;
  std::string name;
  int64_t file_count = 0;
  int64_t size_bytes = 0;
  std::optional<int64_t> latest_modified;
  std::string source_root;

  bool operator==(const FolderMatch&) const = default;
};

OrderedJson to_json(const FolderMatch& match);

namespace folder_search {

inline constexpr int64_t kDefaultLimit = 30;
inline constexpr int64_t kMaxLimit = 200;

// Serving function of "search_folders" and of the MCP server's folder search. Reads keywords,
// description, folder_path, rough_time, date_from, date_to and limit; no terms gives an empty
// list without touching the database.
Result<std::vector<FolderMatch>> find_folders(Database& db, const SearchRequest& request);

}  // namespace folder_search
}  // namespace pindor
