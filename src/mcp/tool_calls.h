// Running one MCP tool: reads its arguments leniently, calls the search, duplicate or
// file-opening services, and shapes their answer into the tool's result object.
//
// Tools only read the index; open_file and show_in_folder start the desktop opener, and only
// for paths that are indexed. Thread safety: one call at a time on the server's connection.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "core/database.h"
#include "core/json_record.h"

namespace pindor::mcp {

// The result object of tool `name` called with `arguments` (a JSON object), or the error
// text addressed to the assistant. `db_path` is for the duplicate search, which opens a
// connection of its own.
Result<Json> call_tool(Database& db, const std::filesystem::path& db_path, const std::string& name,
                       const Json& arguments);

// The trimmed text argument "path" when it names an indexed file (exact text comparison) that
// reads show (index/visible_rows.h),
// else "A path is needed." / "That file isn't in Pindor's index. Use a path from
// search_files." / the database error.
Result<std::string> known_path(Database& db, const Json& arguments);

}  // namespace pindor::mcp
