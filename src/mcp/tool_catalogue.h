// The seven tools the MCP mode offers, as the "tools/list" reply lists them: name,
// description, behaviour hints and the JSON Schema of the arguments.
//
// The schemas only describe the arguments for the assistant; nothing checks calls against
// them (the tools read their arguments leniently, see tool_calls.h). Thread safety: pure.
#pragma once

#include <string>
#include <vector>

#include "core/json_record.h"

namespace pindor::mcp {

// One definition: {annotations {destructiveHint false, readOnlyHint}, description,
// inputSchema {additionalProperties false, properties, required, type "object"}, name}.
Json tool(const std::string& name, const std::string& description, Json properties,
          const std::vector<std::string>& required, bool read_only);

// search_files, search_folders, recent_files, index_overview, find_duplicates, open_file,
// show_in_folder, in that order; built anew on every call.
Json tool_definitions();

}  // namespace pindor::mcp
