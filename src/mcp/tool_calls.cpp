#include "mcp/tool_calls.h"

#include <utility>

#include "index/file_opener.h"
#include "index/scan_roots.h"
#include "mcp/result_format.h"
#include "mcp/tool_arguments.h"

namespace pindor::mcp {
namespace {

Result<Json> open_tool(Database& db, const Json& arguments) {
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
  auto stmt = db.cached("SELECT EXISTS (SELECT 1 FROM files WHERE path = ?1)");
  if (!stmt) return stmt.take_error();
  (*stmt)->bind(1, std::string_view(*path));
  auto row = (*stmt)->step();
  if (!row) return row.take_error();
  const bool indexed = *row && (*stmt)->column_int64(0) != 0;
  (*stmt)->reset();
  if (!indexed) return fail("That file isn't in Pindor's index. Use a path from search_files.");
  return std::move(*path);
}

Result<Json> call_tool(Database& db, const std::filesystem::path&, const std::string& name,
                       const Json& arguments) {
  if (name == "open_file") return open_tool(db, arguments);
  if (name == "show_in_folder") return show_in_folder_tool(db, arguments);
  return fail("Unknown tool " + name + ".");
}

}  // namespace pindor::mcp
