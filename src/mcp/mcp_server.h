// The "--mcp" mode: JSON-RPC 2.0 over standard input and output, one message per line, for
// an AI assistant's MCP client. It serves initialize, ping, tools/list and tools/call on a
// database connection of its own, reading the index the windowed application keeps.
//
// Standard output carries nothing but replies: while serving, the protocol runs on private
// copies of the standard streams and the descriptors 0 and 1 themselves point at /dev/null
// and standard error, so no library or child process can read requests or write into the
// reply stream. A client that closes its end mid-reply loses that reply; the server goes on.
//
// Thread safety: single-threaded; messages are handled one at a time in line order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/database.h"
#include "core/json_record.h"

namespace pindor::mcp {

inline constexpr const char* kDefaultProtocolVersion = "2025-06-18";
inline constexpr int64_t kParseErrorCode = -32700;
inline constexpr int64_t kUnknownMethodCode = -32601;

// The database both modes share: app_data_folder() / "pindor.sqlite"; none without a home
// folder. Does not look at the disk.
std::optional<std::filesystem::path> default_db_path();

// {error {code, message}, id, jsonrpc "2.0"}
Json error_reply(const Json& id, int64_t code, const std::string& message);

// The reply to one line, or none when nothing is to be written (notifications and every
// message without an "id", batches included).
std::optional<Json> handle_message(Database& db, const std::filesystem::path& db_path,
                                   std::string_view line);

// The line loop over `in_fd` / `out_fd` until the input ends, fails to read or holds a line
// that is not valid UTF-8. Each reply is written as one compact line; write failures are
// ignored.
void serve_stream(Database& db, const std::filesystem::path& db_path, int in_fd, int out_fd);

// The whole mode on the process's standard streams. Returns the exit code: 0 once the input
// has ended, 1 (after a line on standard error) when there is no home folder or the database
// cannot be opened or initialised.
int serve();

}  // namespace pindor::mcp
