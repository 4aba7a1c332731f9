// The command table: every named command the web interface sends, with its argument
// decoding and the serving function it calls. The window shell hands each call here and sends
// the outcome back to the page: the JSON value, or the message text as a rejection.
//
// Thread safety: call_command runs on the caller's thread (the main thread in the
// application) and locks the shared connection itself where a command needs it.
// run_find_duplicates opens its own connection and may run on any thread, several at once.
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
#include "core/json_record.h"

namespace pindor {

// "Command {} not found".
std::string command_not_found_message(std::string_view name);

// The names of every command, in table order (find_duplicates included).
const std::vector<std::string>& command_names();

// Serves one synchronous command. None when `name` (compared exactly) is not in the table,
// or names the asynchronous "find_duplicates".
std::optional<Result<OrderedJson>> call_command(std::string_view name, const Json& args,
                                                AppState& state, AppControl& app);

// The one command that runs away from the main thread.
inline constexpr std::string_view kFindDuplicatesCommand = "find_duplicates";

inline constexpr uint64_t kDefaultDuplicateGroups = 50;
inline constexpr uint64_t kMaxDuplicateGroups = 500;

// Decodes "limit" of "find_duplicates": absent or null gives 50, otherwise it is held to
// 1..500.
Result<uint64_t> find_duplicates_limit(const Json& args);

// The blocking body of "find_duplicates" on its own connection to `db_path`.
Result<OrderedJson> run_find_duplicates(const std::filesystem::path& db_path, uint64_t limit);

}  // namespace pindor
