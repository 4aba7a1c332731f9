/*
 * Builds the definitions that the tool listing returns. Two small schema helpers feed `tool`,
 * which wraps a name, a description, the argument properties and the required keys into one
 * definition. `tool_definitions` builds fresh property objects on each call and assembles all
 * seven definitions in a fixed order. Nothing here keeps state.
 */
#include "mcp/tool_catalogue.h"

#include <utility>

namespace pindor::mcp {
namespace {

// This is the JSON Schema for an integer from `minimum` to `maximum`, both included. The search
// tools' "limit" uses 1..200, and find_duplicates uses 1..100.
Json integer_between(int minimum, int maximum) {
  return Json{{"maximum", maximum}, {"minimum", minimum}, {"type", "integer"}};
}

Json text_schema() { return Json{{"type", "string"}}; }

}  // namespace

// A `properties` that is not an object, such as null, becomes an empty object. This way every
// inputSchema carries a "properties" object, even for a tool with no arguments such as
// index_overview. "required" is always an array, and it is empty when `required` is.
Json tool(const std::string& name, const std::string& description, Json properties,
          const std::vector<std::string>& required, bool read_only) {
  Json definition = Json::object();
  definition["annotations"] = Json{{"destructiveHint", false}, {"readOnlyHint", read_only}};
  definition["description"] = description;
  Json schema = Json::object();
  schema["additionalProperties"] = false;
  schema["properties"] = properties.is_object() ? std::move(properties) : Json::object();
  schema["required"] = Json::array();
  for (const auto& key : required) schema["required"].push_back(key);
  schema["type"] = "object";
  definition["inputSchema"] = std::move(schema);
  definition["name"] = name;
  return definition;
}

Json tool_definitions() {
  // `folder` and `limit` are shared by search_files, search_folders and recent_files, so one edit
  // here changes all three schemas.
  const Json folder = {{"description", "Only look inside this folder (absolute path)."},
                       {"type", "string"}};
  const Json limit = integer_between(1, 200);

  Json search_files = Json::object();
  // The "changed" argument is restricted to the four window names in its enum.
  search_files["changed"] = {{"description", "Only files changed in this window."},
                             {"enum", {"today", "yesterday", "last week", "last month"}},
                             {"type", "string"}};
  search_files["extensions"] = {{"description", "Only these types, such as [\"pdf\", \"xlsx\"]."},
                                {"items", text_schema()},
                                {"type", "array"}};
  search_files["folder"] = folder;
  search_files["limit"] = limit;
  search_files["query"] = {{"description", "Words to look for, such as \"drainage estimate\"."},
                           {"type", "string"}};

  Json search_folders = Json::object();
  search_folders["folder"] = folder;
  search_folders["limit"] = limit;
  search_folders["query"] = text_schema();

  Json recent_files = Json::object();
  recent_files["folder"] = folder;
  recent_files["limit"] = limit;

  Json find_duplicates = Json::object();
  find_duplicates["limit"] = integer_between(1, 100);

  // open_file and show_in_folder take the same single "path" property. path_only is copied into
  // both rather than moved, because it is used twice.
  Json path_only = Json::object();
  path_only["path"] = text_schema();

  Json tools = Json::array();
  // The tools are listed in push order. Of the three search tools, only search_folders requires
  // "query". The last argument becomes readOnlyHint: it is true for the five reading tools and
  // false for open_file and show_in_folder.
  tools.push_back(tool("search_files",
                       "Find files by words in their name or folder path. Part of a word matches "
                       "too.",
                       std::move(search_files), {}, true));
  tools.push_back(tool("search_folders",
                       "Find folders whose name contains all the words, with how many files each "
                       "holds.",
                       std::move(search_folders), {"query"}, true));
  tools.push_back(
      tool("recent_files", "Files changed most recently.", std::move(recent_files), {}, true));
  tools.push_back(tool("index_overview",
                       "The folders Pindor watches, and how many files it knows about.",
                       Json::object(), {}, true));
  tools.push_back(tool("find_duplicates",
                       "Groups of exact copies (same size and same content), biggest waste "
                       "first. Can take a while on a large index.",
                       std::move(find_duplicates), {}, true));
  tools.push_back(tool("open_file", "Open a file in its usual app on the user's computer.",
                       path_only, {"path"}, false));
  tools.push_back(tool("show_in_folder", "Show a file in Finder or File Explorer.", path_only,
                       {"path"}, false));
  return tools;
}

}  // namespace pindor::mcp
