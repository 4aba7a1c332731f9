// The command table: every named command the web interface sends, with its argument
// decoding and the serving function it calls. The window shell hands each call here and sends
// the outcome back to the page: the JSON value, or the message text as a rejection.
//
// Thread safety: call_command runs on the caller's thread (the main thread in the
// application) and locks the shared connection itself where a command needs it;
// call_journal_command may run on any thread.
// call_reading_search uses the connection it is given and takes no lock; run_find_duplicates
// opens its own connection. Both may run on any thread, several at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/app_control.h"
#include "commands/app_state.h"
#include "core/database.h"
#include "core/json_record.h"
#include "index/indexer.h"

namespace pindor {

// "Command {} not found".
std::string command_not_found_message(std::string_view name);

// The names of every command, in table order (find_duplicates included).
const std::vector<std::string>& command_names();

// Serves one synchronous command. None when `name` (compared exactly) is not in the table,
// or names the asynchronous "find_duplicates".
std::optional<Result<OrderedJson>> call_command(std::string_view name, const Json& args,
                                                AppState& state, AppControl& app);

// The read-only searches the Search page and the quick view send on every pause in typing.
// The table serves them on the shared connection; the window shell runs them on a worker with
// a connection of its own through call_reading_search, with the same decoding, texts and
// messages.
inline constexpr std::string_view kSearchFilesCommand = "search_files";
inline constexpr std::string_view kSearchFoldersCommand = "search_folders";

// True for "search_files" and "search_folders" (compared exactly).
bool is_reading_search(std::string_view name);

// Decodes and serves one of the read-only searches on `db`, the caller's connection, taking
// no lock. None when `name` is not one of them. Any thread, one call per connection at a time.
std::optional<Result<OrderedJson>> call_reading_search(std::string_view name, const Json& args,
                                                       Database& db);

// The scan-root commands that change the list wait for the database's write lock and rebuild
// the folder watcher, which walks every remaining root (seconds for a large one). The window
// shell runs them on a worker with a connection of its own, through call_scan_root_change,
// with the same decoding, texts and messages as the table.
inline constexpr std::string_view kAddScanRootCommand = "add_scan_root";
inline constexpr std::string_view kRemoveScanRootCommand = "remove_scan_root";

// True for "add_scan_root" and "remove_scan_root" (compared exactly).
bool is_scan_root_change(std::string_view name);

// Decodes and serves one of the scan-root changes on `db`, the caller's connection, taking no
// lock. None when `name` is not one of them. Any thread, one call per connection at a time.
std::optional<Result<OrderedJson>> call_scan_root_change(std::string_view name, const Json& args,
                                                         Database& db, Indexer& indexer);

// The commands that move files of the organization journal or list it. Each first settles what
// killed runs left, which waits for a settling already running (the start-up one may be reading
// gigabytes) and may read whole files itself, so the window shell runs them on a worker of their
// own, one at a time, through call_journal_command. The table serves them too.
inline constexpr std::string_view kExecuteSuggestionCommand = "execute_cleanup_suggestion";
inline constexpr std::string_view kListActionsCommand = "list_organization_actions";
inline constexpr std::string_view kRevertActionCommand = "revert_organization_action";

// True for the three journal commands (compared exactly).
bool is_journal_command(std::string_view name);

// Decodes and serves one of the journal commands, with `data_folder` as the application data
// folder (the stash lies in it). None when `name` is not one of them. Any thread.
std::optional<Result<OrderedJson>> call_journal_command(
    std::string_view name, const Json& args, AppState& state,
    const std::optional<std::filesystem::path>& data_folder);

// The one command that runs away from the main thread whatever the caller.
inline constexpr std::string_view kFindDuplicatesCommand = "find_duplicates";

inline constexpr uint64_t kDefaultDuplicateGroups = 50;
inline constexpr uint64_t kMaxDuplicateGroups = 500;

// Decodes "limit" of "find_duplicates": absent or null gives 50, otherwise it is held to
// 1..500.
Result<uint64_t> find_duplicates_limit(const Json& args);

// The blocking body of "find_duplicates" on its own connection to `db_path`.
Result<OrderedJson> run_find_duplicates(const std::filesystem::path& db_path, uint64_t limit);

}  // namespace pindor
