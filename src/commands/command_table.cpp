/*
 * Maps each command name the interface sends to a handler. The handler decodes the arguments with
 * CommandArgs, calls the serving function, and turns its Result into an OrderedJson reply. The
 * table is a static vector built on first use and searched in order by call_command. The worker
 * entry points reuse the same serve_* functions and decoding, so replies and messages match
 * whichever thread serves them. find_duplicates has no table entry: command_names lists it, and
 * only its limit decoding and blocking body live here.
 */
#include "commands/command_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "commands/command_args.h"
#include "index/indexer.h"
#include "index/scan_roots.h"
#include "organize/ai_cleanup_suggestions.h"
#include "organize/cleanup_rules.h"
#include "organize/cleanup_suggestion.h"
#include "organize/duplicate_finder.h"
#include "organize/organization_journal.h"
#include "organize/suggestion_executor.h"
#include "platform/executable_path.h"
#include "platform/file_opener.h"
#include "search/ai_search_interpretation.h"
#include "search/browsing.h"
#include "search/dashboard_stats.h"
#include "search/favourites.h"
#include "search/file_extensions.h"
#include "search/file_search.h"
#include "search/folder_search.h"
#include "search/recent_files.h"
#include "search/search_request.h"
#include "search/suggested_folders.h"

namespace pindor {
namespace {

// Holds references only, valid for one handler call; the CommandArgs it holds refers in turn to
// the caller's Json.
struct Call {
  const CommandArgs& args;
  AppState& state;
  AppControl& app;
};

using Handler = std::function<Result<OrderedJson>(const Call&)>;

struct Command {
  std::string_view name;
  Handler handler;
};

// Turns a serving function's Result<T> into the reply, writing the value with to_json.
template <typename T>
Result<OrderedJson> reply(Result<T> r) {
  // An error passes through as the rejection text; a value is converted with to_json and wrapped.
  if (!r) return r.take_error();
  return OrderedJson(to_json(*r));
}

// A Status carries no value, so success replies with JSON null.
Result<OrderedJson> reply(Status r) {
  if (!r) return r.take_error();
  return OrderedJson(nullptr);
}

// Declares `var` as the Result and returns its error early, so after this line the handler reads
// the value with *var. It works only where the return type can be built from an Error.
#define PINDOR_TRY_ARG(var, expr) \
  auto var = (expr);              \
  if (!var) return var.take_error()

// The read-only searches, on whichever connection the caller holds: the table's entries pass
// the shared one, the worker path a reading connection of its own.
Result<OrderedJson> serve_search_files(const CommandArgs& args, Database& db) {
  // The caller holds whatever lock applies; a bad request gives e.g. "invalid args `request` for
  // command `search_files`: " followed by the reader's message.
  PINDOR_TRY_ARG(request, args.record("request", search_request_from_json));
  return reply(search_files_in(db, *request));
}

Result<OrderedJson> serve_search_folders(const CommandArgs& args, Database& db) {
  PINDOR_TRY_ARG(request, args.record("request", search_request_from_json));
  return reply(folder_search::find_folders(db, *request));
}

// The journal commands, on any thread; the data folder is resolved by the caller.
Result<OrderedJson> serve_journal_command(std::string_view name, const CommandArgs& args,
                                          AppState& state,
                                          const std::optional<std::filesystem::path>& data_folder) {
  // Any name other than the first two is served as a revert, so only the three journal names may
  // be passed here.
  if (name == kExecuteSuggestionCommand) {
    PINDOR_TRY_ARG(suggestion, args.record("suggestion", cleanup_suggestion_from_json));
    PINDOR_TRY_ARG(remark, args.optional_text("remark"));
    // Receives the SharedDatabase itself, not a locked connection, so the serving function decides
    // when to lock.
    return reply(execute_cleanup_suggestion(*suggestion, *remark, data_folder, state.db));
  }
  if (name == kListActionsCommand) return reply(list_organization_actions(state.db));
  PINDOR_TRY_ARG(id, args.int64("id"));
  return reply(revert_organization_action(*id, state.db));
}

const std::vector<Command>& table() {
  // A function-local static, built once even with concurrent first calls; its order is the order
  // command_names reports.
  static const std::vector<Command> commands = {
      {"open_file",
       [](const Call& c) -> Result<OrderedJson> {
         PINDOR_TRY_ARG(path, c.args.text("path"));
         return reply(open_file(*path));
       }},
      {"reveal_file",
       [](const Call& c) -> Result<OrderedJson> {
         PINDOR_TRY_ARG(path, c.args.text("path"));
         return reply(reveal_file(*path));
       }},
      {"reindex_now",
       [](const Call& c) -> Result<OrderedJson> {
         c.state.indexer->reindex();
         return OrderedJson(nullptr);
       }},
      {"index_status",
       [](const Call& c) -> Result<OrderedJson> {
         return OrderedJson(to_json(index_status(*c.state.indexer)));
       }},
      {kAddScanRootCommand,
       [](const Call& c) -> Result<OrderedJson> {
         PINDOR_TRY_ARG(path, c.args.text("path"));
         // The table passes the SharedDatabase, whereas call_scan_root_change passes a plain
         // connection of the caller's own.
         return reply(add_scan_root(*path, c.state.db, *c.state.indexer));
       }},
      {"list_scan_roots",
       [](const Call& c) -> Result<OrderedJson> { return reply(list_scan_roots(c.state.db)); }},
      {kRemoveScanRootCommand,
       [](const Call& c) -> Result<OrderedJson> {
         PINDOR_TRY_ARG(id, c.args.int64("id"));
         return reply(remove_scan_root(*id, c.state.db, *c.state.indexer));
       }},
      {"files_by_paths",
       [](const Call& c) -> Result<OrderedJson> {
         PINDOR_TRY_ARG(paths, c.args.text_list("paths"));
         return reply(files_by_paths(*paths, c.state.db));
       }},
      {kSearchFilesCommand,
       [](const Call& c) -> Result<OrderedJson> {
         // The lock is held for the whole search, including building the reply, and is released
         // when `db` leaves scope.
         auto db = c.state.db.lock();
         return serve_search_files(c.args, *db);
       }},
      {kSearchFoldersCommand,
       [](const Call& c) -> Result<OrderedJson> {
         auto db = c.state.db.lock();
         return serve_search_folders(c.args, *db);
       }},
      {"recent_files",
       [](const Call& c) -> Result<OrderedJson> {
         PINDOR_TRY_ARG(limit, c.args.int64("limit"));
         return reply(recent_files(*limit, c.state.db));
       }},
      {"dashboard_stats",
       [](const Call& c) -> Result<OrderedJson> { return reply(dashboard_stats(c.state.db)); }},
      {"list_file_extensions",
       [](const Call& c) -> Result<OrderedJson> {
         // The value goes straight into OrderedJson rather than through to_json.
         auto extensions = list_file_extensions(c.state.db);
         if (!extensions) return extensions.take_error();
         return OrderedJson(*extensions);
       }},
      {"list_folder_children",
       [](const Call& c) -> Result<OrderedJson> {
         // The key is camel-cased "parentPath"; absent or null gives none, which is passed on as
         // is.
         PINDOR_TRY_ARG(parent, c.args.optional_text("parentPath"));
         return reply(list_folder_children(*parent, c.state.db));
       }},
      {"suggested_folders",
       [](const Call&) -> Result<OrderedJson> {
         return OrderedJson(to_json(suggested_folders()));
       }},
      {"ai_interpret_search",
       [](const Call& c) -> Result<OrderedJson> {
         PINDOR_TRY_ARG(description, c.args.text("description"));
         return reply(ai_interpret_search(*description));
       }},
      {"cleanup_suggestions",
       [](const Call& c) -> Result<OrderedJson> {
         // An absent or null limit reaches the serving function as none.
         PINDOR_TRY_ARG(limit, c.args.optional_int64("limit"));
         return reply(cleanup_suggestions(c.state.db, *limit));
       }},
      {"ai_cleanup_suggestions",
       [](const Call& c) -> Result<OrderedJson> {
         PINDOR_TRY_ARG(limit, c.args.optional_int64("limit"));
         return reply(ai_cleanup_suggestions(c.state.db, *limit, {}, c.app.app_data_folder()));
       }},
      {kExecuteSuggestionCommand,
       [](const Call& c) -> Result<OrderedJson> {
         // Only executing needs the data folder, which is looked up on each call; listing and
         // reverting get none.
         return serve_journal_command(kExecuteSuggestionCommand, c.args, c.state,
                                      c.app.app_data_folder());
       }},
      {kListActionsCommand,
       [](const Call& c) -> Result<OrderedJson> {
         return serve_journal_command(kListActionsCommand, c.args, c.state, std::nullopt);
       }},
      {kRevertActionCommand,
       [](const Call& c) -> Result<OrderedJson> {
         return serve_journal_command(kRevertActionCommand, c.args, c.state, std::nullopt);
       }},
      {"mcp_command",
       [](const Call&) -> Result<OrderedJson> {
         // Replies with the running program's own path as a JSON string, or with the error from
         // looking it up.
         auto path = platform::executable_path();
         if (!path) return path.take_error();
         return OrderedJson(*path);
       }},
      {"show_main_window",
       [](const Call& c) -> Result<OrderedJson> {
         c.app.show_main_window();
         return OrderedJson(nullptr);
       }},
      {"hide_quick_window",
       [](const Call& c) -> Result<OrderedJson> {
         c.app.hide_quick_window();
         return OrderedJson(nullptr);
       }},
      {"updates_enabled",
       [](const Call& c) -> Result<OrderedJson> { return OrderedJson(c.app.updates_enabled()); }},
  };
  return commands;
}

#undef PINDOR_TRY_ARG

}  // namespace

// For "foo", gives "Command foo not found".
std::string command_not_found_message(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

const std::vector<std::string>& command_names() {
  // Built once from the table, with find_duplicates appended last: the table's 25 entries give 26
  // names.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Command& c : table()) out.emplace_back(c.name);
    out.emplace_back(kFindDuplicatesCommand);
    return out;
  }();
  return names;
}

std::optional<Result<OrderedJson>> call_command(std::string_view name, const Json& args,
                                                AppState& state, AppControl& app) {
  const auto& commands = table();
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const Command& c) { return c.name == name; });
  // None tells the caller the name is unknown, which is distinct from a handler's failure;
  // find_duplicates also lands here.
  if (it == commands.end()) return std::nullopt;
  // CommandArgs refers to `args` by reference, so it is built on this frame and outlives the
  // handler call.
  const CommandArgs decoded(name, args);
  return it->handler(Call{decoded, state, app});
}

bool is_reading_search(std::string_view name) {
  return name == kSearchFilesCommand || name == kSearchFoldersCommand;
}

std::optional<Result<OrderedJson>> call_reading_search(std::string_view name, const Json& args,
                                                       Database& db) {
  const CommandArgs decoded(name, args);
  // Decodes the same way the table entries do, but runs on `db` without taking any lock.
  if (name == kSearchFilesCommand) return serve_search_files(decoded, db);
  if (name == kSearchFoldersCommand) return serve_search_folders(decoded, db);
  return std::nullopt;
}

bool is_scan_root_change(std::string_view name) {
  return name == kAddScanRootCommand || name == kRemoveScanRootCommand;
}

std::optional<Result<OrderedJson>> call_scan_root_change(std::string_view name, const Json& args,
                                                         Database& db, Indexer& indexer) {
  const CommandArgs decoded(name, args);
  if (name == kAddScanRootCommand) {
    auto path = decoded.text("path");
    // The function returns an optional of Result, so the error is wrapped explicitly; it would
    // otherwise need two implicit conversions.
    if (!path) return Result<OrderedJson>(path.take_error());
    return reply(add_scan_root(*path, db, indexer));
  }
  if (name == kRemoveScanRootCommand) {
    auto id = decoded.int64("id");
    if (!id) return Result<OrderedJson>(id.take_error());
    return reply(remove_scan_root(*id, db, indexer));
  }
  return std::nullopt;
}

bool is_journal_command(std::string_view name) {
  return name == kExecuteSuggestionCommand || name == kListActionsCommand ||
         name == kRevertActionCommand;
}

std::optional<Result<OrderedJson>> call_journal_command(
    std::string_view name, const Json& args, AppState& state,
    const std::optional<std::filesystem::path>& data_folder) {
  // This check must come first because serve_journal_command treats any unknown name as a revert.
  if (!is_journal_command(name)) return std::nullopt;
  const CommandArgs decoded(name, args);
  return serve_journal_command(name, decoded, state, data_folder);
}

Result<uint64_t> find_duplicates_limit(const Json& args) {
  const CommandArgs decoded(kFindDuplicatesCommand, args);
  auto limit = decoded.optional_count("limit");
  if (!limit) return limit.take_error();
  // An absent or null limit gives kDefaultDuplicateGroups (50).
  if (!*limit) return kDefaultDuplicateGroups;
  // For example, 0 becomes 1, 1000 becomes 500, and 120 stays 120.
  return std::clamp<uint64_t>(**limit, 1, kMaxDuplicateGroups);
}

Result<OrderedJson> run_find_duplicates(const std::filesystem::path& db_path, uint64_t limit) {
  // Opens its own connection from the path, so it does not touch the shared connection or its
  // lock.
  auto groups = duplicates::find(db_path, limit);
  if (!groups) return groups.take_error();
  return OrderedJson(to_json(*groups));
}

}  // namespace pindor
