#include "mcp/mcp_server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "base/search_text.h"
#include "base/utf8.h"
#include "core/app_database.h"
#include "core/file_database.h"
#include "mcp/json_reader.h"
#include "mcp/line_reader.h"
#include "mcp/tool_arguments.h"
#include "mcp/tool_calls.h"
#include "mcp/tool_catalogue.h"
#include "platform/app_paths.h"

namespace pindor::mcp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstructions =
    "Pindor is an index of the files in the folders the user chose (names, folders, types, "
    "sizes and dates; not contents). Search it with search_files and search_folders. The index "
    "stays current while the Pindor app is open. Dates are the user's local time.";

Json initialize_result(const Json& params) {
  Json result = Json::object();
  result["capabilities"] = Json{{"tools", Json::object()}};
  result["instructions"] = kInstructions;
  Json version = kDefaultProtocolVersion;
  if (params.is_object()) {
    const auto it = params.find("protocolVersion");
    if (it != params.end() && it->is_string()) version = *it;
  }
  result["protocolVersion"] = std::move(version);
  result["serverInfo"] = Json{{"name", "pindor"}, {"title", "Pindor"}, {"version", "0.2.0"}};
  return result;
}

Json text_content(std::string text) {
  Json item = Json::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  return Json::array({std::move(item)});
}

std::string pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json tools_call_result(Database& db, const fs::path& db_path, const Json& params) {
  std::string name;
  Json arguments = Json::object();
  if (params.is_object()) {
    if (const auto it = params.find("name"); it != params.end() && it->is_string()) name = *it;
    if (const auto it = params.find("arguments"); it != params.end() && it->is_object()) {
      arguments = *it;
    }
  }
  Result<Json> outcome = [&]() -> Result<Json> {
    // A library exception inside a tool becomes that tool's error, never a dead server.
    try {
      return call_tool(db, db_path, name, arguments);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }();
  Json result = Json::object();
  if (outcome.ok()) {
    result["content"] = text_content(pretty(*outcome));
    result["structuredContent"] = std::move(*outcome);
  } else {
    result["content"] = text_content(outcome.error());
    result["isError"] = true;
  }
  return result;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the client is gone or the stream is broken: this reply is lost
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Moves the protocol onto private descriptors and points 0 at /dev/null and 1 at standard
// error, so that only the loop itself reads requests and writes replies.
std::pair<int, int> take_protocol_streams() {
  const int in = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  if (fcntl(STDERR_FILENO, F_GETFD) >= 0) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
  } else if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
  }
  if (null_fd > STDERR_FILENO) close(null_fd);
  return {in, out};
}

}  // namespace

std::optional<fs::path> default_db_path() {
  auto folder = platform::app_data_folder();
  if (!folder) return std::nullopt;
  return app_database_path(*folder);
}

Json error_reply(const Json& id, int64_t code, const std::string& message) {
  Json reply = Json::object();
  reply["error"] = Json{{"code", code}, {"message", message}};
  reply["id"] = id;
  reply["jsonrpc"] = "2.0";
  return reply;
}

std::optional<Json> handle_message(Database& db, const fs::path& db_path, std::string_view line) {
  auto parsed = parse_json_line(line);
  if (!parsed) return error_reply(nullptr, kParseErrorCode, "Parse error: " + parsed.error());
  const Json& message = *parsed;
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end()) return std::nullopt;

  std::string method;
  if (const auto it = message.find("method"); it != message.end() && it->is_string()) {
    method = *it;
  }
  static const Json kNoParams = nullptr;
  const auto found_params = message.find("params");
  const Json& params = found_params != message.end() ? *found_params : kNoParams;

  Json result;
  if (method == "ping") {
    result = Json::object();
  } else if (method == "initialize") {
    result = initialize_result(params);
  } else if (method == "tools/list") {
    result = Json{{"tools", tool_definitions()}};
  } else if (method == "tools/call") {
    result = tools_call_result(db, db_path, params);
  } else {
    return error_reply(*id, kUnknownMethodCode, "Unknown method " + method);
  }
  Json reply = Json::object();
  reply["id"] = *id;
  reply["jsonrpc"] = "2.0";
  reply["result"] = std::move(result);
  return reply;
}

void serve_stream(Database& db, const fs::path& db_path, int in_fd, int out_fd) {
  LineReader reader(in_fd);
  std::string line;
  while (reader.next(line) == LineReader::Outcome::kLine) {
    if (!is_valid_utf8(line)) break;
    if (trim_white_space(line).empty()) continue;
    const auto reply = handle_message(db, db_path, line);
    if (!reply) continue;
    std::string bytes = reply->dump(-1, ' ', false, Json::error_handler_t::replace);
    bytes.push_back('\n');
    write_all(out_fd, bytes);
  }
}

int serve() {
  // A client that closes its end must not end the server: writes then fail with EPIPE,
  // which loses the reply only. Children get the default action back when they start.
  signal(SIGPIPE, SIG_IGN);

  const auto db_path = default_db_path();
  if (!db_path) {
    std::fputs("Pindor MCP: could not find the app data folder.\n", stderr);
    return 1;
  }
  auto db = open_app_database(db_path->parent_path(), FolderCreation::kBestEffort);
  if (!db) {
    std::fprintf(stderr, "Pindor MCP: could not open %s: %s\n", db_path->c_str(),
                 db.error().c_str());
    return 1;
  }

  // Read calls instead of the connection's memory mapping of the database: an assistant often
  // starts the server for one request, whose pages are each read once, and a page first
  // touched through the mapping costs the process a page fault, which on a virtual machine
  // costs more than reading the page into SQLite's own cache (a one-shot search of the
  // 200,000-file tree faulted in over 100 MB of the file).
  (void)db->exec("PRAGMA mmap_size = 0");
  const auto [in_fd, out_fd] = take_protocol_streams();
  if (in_fd >= 0) serve_stream(*db, *db_path, in_fd, out_fd);
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  return 0;
}

}  // namespace pindor::mcp
