/*
 * Runs the MCP tools by name. call_tool picks one; each reads its arguments leniently, queries a
 * search, index or organize module, and shapes the answer with result_format. Any failing step
 * returns the Result's error text instead of a Json value. open_file and show_in_folder act only
 * on a path that known_path accepts. find_duplicates alone is given the database file path rather
 * than the connection.
 */
#include "mcp/tool_calls.h"

#include <utility>

#include "core/transaction.h"
#include "index/scan_roots.h"
#include "index/visible_rows.h"
#include "mcp/result_format.h"
#include "mcp/tool_arguments.h"
#include "organize/duplicate_finder.h"
#include "platform/file_opener.h"
#include "platform/link_free_path.h"
#include "search/dashboard_stats.h"
#include "search/file_search.h"
#include "search/folder_search.h"
#include "search/recent_files.h"

namespace pindor::mcp {
namespace {

constexpr int64_t kSearchFilesDefault = 25;
// Upper bound on the limit of search_files, search_folders and recent_files; find_duplicates is
// held to kDuplicatesMax instead.
constexpr int64_t kListMax = 200;
constexpr int64_t kSearchFoldersDefault = 20;
constexpr int64_t kRecentFilesDefault = 20;
constexpr int64_t kDuplicatesDefault = 20;
constexpr int64_t kDuplicatesMax = 100;

Result<Json> search_files_tool(Database& db, const Json& arguments) {
  auto query = text_argument(arguments, "query");
  auto extensions = extension_list(arguments);
  auto folder = text_argument(arguments, "folder");
  auto changed = text_argument(arguments, "changed");
  // Blank texts already count as absent, so a call holding only whitespace fails here. Any one of
  // the four is enough, e.g. extensions with no query passes this check.
  if (!query && extensions.empty() && !folder && !changed) {
    return fail("Give a query, extensions, a folder or a changed window.");
  }
  SearchRequest request;
  request.keywords = std::move(query);
  request.extensions = std::move(extensions);
  request.folder_path = std::move(folder);
  request.rough_time = std::move(changed);
  request.limit = limit_argument(arguments, kSearchFilesDefault, kListMax);
  auto files = search_files_in(db, request, CandidateReads::kOnce);
  if (!files) return files.take_error();
  return files_result(*files);
}

Result<Json> search_folders_tool(Database& db, const Json& arguments) {
  auto query = text_argument(arguments, "query");
  // Unlike search_files, a folder filter alone is not enough here: a query is required.
  if (!query) return fail("A query is needed.");
  SearchRequest request;
  request.keywords = std::move(query);
  request.folder_path = text_argument(arguments, "folder");
  auto folders = folder_search::find_folders(db, request);
  if (!folders) return folders.take_error();
  // The folder search applies its own default bound; the tool's limit only cuts further.
  const auto limit =
      static_cast<size_t>(limit_argument(arguments, kSearchFoldersDefault, kListMax));
  // Example: with no limit given and 50 folders found, 20 are kept. A limit of 500 is held to 200
  // and cuts only when more than 200 folders came back.
  if (folders->size() > limit) folders->resize(limit);
  Json list = Json::array();
  for (const auto& match : *folders) {
    Json folder = Json::object();
    folder["file_count"] = match.file_count;
    folder["last_changed"] = time_or_null(match.latest_modified);
    folder["name"] = match.name;
    folder["path"] = match.path;
    folder["size"] = human_size(match.size_bytes);
    list.push_back(std::move(folder));
  }
  Json result = Json::object();
  result["count"] = list.size();
  result["folders"] = std::move(list);
  return result;
}

Result<Json> recent_files_tool(Database& db, const Json& arguments) {
  // An absent or blank folder argument is passed on as none.
  const int64_t limit = limit_argument(arguments, kRecentFilesDefault, kListMax);
  auto files = load_recent_files(db, limit, text_argument(arguments, "folder"));
  if (!files) return files.take_error();
  return files_result(*files);
}

// Takes no arguments: the counts come from the dashboard statistics and the folder list from the
// scan roots.
Result<Json> index_overview_tool(Database& db) {
  auto stats = load_dashboard_stats(db);
  if (!stats) return stats.take_error();
  auto roots = load_scan_roots(db);
  if (!roots) return roots.take_error();
  Json watched = Json::array();
  for (const auto& root : *roots) watched.push_back(root.path);
  Json result = Json::object();
  result["file_count"] = stats->file_count;
  result["last_indexed"] = time_or_null(stats->latest_indexed_at);
  result["total_size"] = human_size(stats->total_size_bytes);
  result["watched_folders"] = std::move(watched);
  return result;
}

// The finder opens a connection of its own on the file, not the server's.
Result<Json> find_duplicates_tool(const std::filesystem::path& db_path, const Json& arguments) {
  const int64_t limit = limit_argument(arguments, kDuplicatesDefault, kDuplicatesMax);
  // The limit is already held to 1..100, so the cast to unsigned never sees a negative number.
  auto groups = duplicates::find(db_path, static_cast<uint64_t>(limit));
  if (!groups) return groups.take_error();
  Json list = Json::array();
  for (const auto& group : *groups) {
    Json copies = Json::array();
    // Each copy is listed by its path only; size and wasted space appear once per group.
    for (const auto& file : group.files) copies.push_back(file.path);
    Json object = Json::object();
    object["copies"] = std::move(copies);
    object["size"] = human_size(group.size_bytes);
    object["wasted"] = human_size(group.wasted_bytes);
    list.push_back(std::move(object));
  }
  return Json{{"groups", std::move(list)}};
}

Result<Json> open_tool(Database& db, const Json& arguments) {
  // open_file runs only after known_path succeeds, so a path that is unindexed, left out or
  // crosses a link is never opened.
  auto path = known_path(db, arguments);
  if (!path) return path.take_error();
  if (auto opened = open_file(*path); !opened) return opened.take_error();
  return Json{{"opened", *path}};
}

Result<Json> show_in_folder_tool(Database& db, const Json& arguments) {
  auto path = known_path(db, arguments);
  if (!path) return path.take_error();
  if (auto shown = reveal_file(*path); !shown) return shown.take_error();
  return Json{{"shown", *path}};
}

}  // namespace

Result<std::string> known_path(Database& db, const Json& arguments) {
  auto path = text_argument(arguments, "path");
  if (!path) return fail("A path is needed.");
  // The snapshot stays open until return, so the roots read by VisibleRows and the row looked up
  // below come from the same database state.
  ReadSnapshot snapshot(db);
  // A file of a folder that is no longer a scan root is no longer in the index for the
  // assistant, whose searches no longer list it, while its row waits for its removal.
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  auto stmt = db.cached("SELECT source_root FROM files WHERE path = ?1");
  if (!stmt) return stmt.take_error();
  (*stmt)->bind(1, std::string_view(*path));
  auto row = (*stmt)->step();
  // The cached statement is reset on every exit, failure included, so its next use starts from a
  // fresh bind.
  if (!row) {
    (*stmt)->reset();
    return row.take_error();
  }
  // A missing row gives false before shown_root is asked. A row whose own root was removed, and
  // that no scan root records, gets null and counts as not indexed.
  const bool indexed = *row && visible->shown_root(*path, (*stmt)->column_text(0)) != nullptr;
  (*stmt)->reset();
  // The index holds no links and walks no link: a path whose folders or file became one since
  // it was indexed is no longer the file the index knows.
  if (!indexed || platform::first_link_in(*path)) {
    // Both cases share one message, which points the assistant back to paths from search_files.
    return fail("That file isn't in Pindor's index. Use a path from search_files.");
  }
  return std::move(*path);
}

Result<Json> call_tool(Database& db, const std::filesystem::path& db_path, const std::string& name,
                       const Json& arguments) {
  // Names are matched exactly. A missing or non-string name arrives as the empty string and ends
  // in the unknown-tool failure.
  if (name == "search_files") return search_files_tool(db, arguments);
  if (name == "search_folders") return search_folders_tool(db, arguments);
  if (name == "recent_files") return recent_files_tool(db, arguments);
  if (name == "index_overview") return index_overview_tool(db);
  if (name == "find_duplicates") return find_duplicates_tool(db_path, arguments);
  if (name == "open_file") return open_tool(db, arguments);
  if (name == "show_in_folder") return show_in_folder_tool(db, arguments);
  return fail("Unknown tool " + name + ".");
}

}  // namespace pindor::mcp
