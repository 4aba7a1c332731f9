/*
 * Drives handle_message with single JSON-RPC lines against a freshly initialized database and
 * compares the compact reply text exactly. Replies echo the id as given, add "jsonrpc", and list
 * object keys in sorted order. The cases cover silence for notifications and non-objects, unknown
 * methods, parse errors with their positions, the initialize reply, the tools/list golden file and
 * the shape of a successful tool result.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/file_database.h"
#include "mcp/mcp_server.h"
#include "mcp/tool_catalogue.h"
#include "testing/temp_dir.h"

namespace pindor::mcp {
namespace {

using testing::TempDir;

// The fixed start of the initialize result, up to the protocolVersion value. Tests append the
// expected version and kServerInfo to form the whole reply.
constexpr const char* kInitializeResult =
    R"("result":{"capabilities":{"tools":{}},"instructions":"Pindor is an index of the files in )"
    R"(the folders the user chose (names, folders, types, sizes and dates; not contents). Search )"
    R"(it with search_files and search_folders. The index stays current while the Pindor app is )"
    R"(open. Dates are the user's local time.","protocolVersion":)";
constexpr const char* kServerInfo =
    R"(,"serverInfo":{"name":"pindor","title":"Pindor","version":"0.2.0"}}})";

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_connection(path_);
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
    ASSERT_TRUE(initialize_db(db_).ok());
  }

  // The compact reply line, or "" when there is none.
  std::string reply(const std::string& line) {
    // dump() with no indent gives the one-line, key-sorted form that the expected strings are
    // written in.
    const auto r = handle_message(db_, path_, line);
    return r ? r->dump() : "";
  }

  TempDir dir_;
  // dir_ is declared before path_, so it already exists when path_ is built from it.
  std::filesystem::path path_ = dir_ / "pindor.sqlite";
  Database db_;
};

TEST_F(MessageTest, EnvelopesIdsAndMethods) {
  const struct {
    std::string line;
    std::string reply;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"method":"ping","id":1})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"abc","method":"ping"})", R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"b":1,"a":[2]},"method":"ping"})",
       R"({"id":{"a":[2],"b":1},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":18446744073709551615,"method":"ping"})",
       R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-9223372036854775808,"method":"ping"})",
       R"({"id":-9223372036854775808,"jsonrpc":"2.0","result":{}})"},
      // Notifications and everything that is not an object get no reply and run nothing.
      {R"({"method":"ping"})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"method":"tools/call","params":{"name":"nope"}})", ""},
      {R"([{"id":1,"method":"ping"},{"id":2,"method":"ping"}])", ""},
      {"42", ""},
      {R"("text")", ""},
      {"true", ""},
      {"null", ""},
      // Unknown methods.
      {R"({"id":7,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"Unknown method resources/list"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":7,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"Unknown method Ping"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":7})",
       R"({"error":{"code":-32601,"message":"Unknown method "},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":7,"method":5})",
       R"({"error":{"code":-32601,"message":"Unknown method "},"id":7,"jsonrpc":"2.0"})"},
      // Malformed lines answer with id null.
      {"x", R"({"error":{"code":-32700,"message":"Parse error: syntax error while parsing value - )"
            R"(invalid literal; last read: 'x' at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})",
       R"({"error":{"code":-32700,"message":"Parse error: trailing characters at line 1 )"
       R"(column 26"},"id":null,"jsonrpc":"2.0"})"},
      // tools/call: a tool's failure is a result, not a JSON-RPC error.
      {R"({"id":3,"method":"tools/call"})",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool .","type":"text"}],)"
       R"("isError":true}})"},
      {R"({"id":3,"method":"tools/call","params":{"name":"Search_files ","arguments":{}}})",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool Search_files .",)"
       R"("type":"text"}],"isError":true}})"},
      {R"({"id":3,"method":"tools/call","params":{"name":"open_file","arguments":[1]}})",
       R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"A path is needed.",)"
       R"("type":"text"}],"isError":true}})"},
  };
  // Ids of every JSON type, including the uint64 and int64 extremes, come back unchanged, and a
  // missing "jsonrpc" is still answered with "2.0". Tool names must match exactly: case or a
  // trailing space makes them unknown. A missing name reads "Unknown tool ." with nothing between,
  // and arguments that are not an object count as giving no path.
  for (const auto& c : cases) EXPECT_EQ(reply(c.line), c.reply) << c.line;
}

// A NUL byte once ended the JSON text early, so a ping or a tool call followed by NUL and
// anything else was served; a byte-order mark before the value was skipped; and a number too
// large for a double was refused without saying where.
TEST_F(MessageTest, NulByteOrderMarkAndNumberOverflowAreParseErrorsWithTheirPosition) {
  using namespace std::string_literals;
  // The ping line is 24 characters long, so a NUL right after it is reported at column 25, or at
  // column 26 after a space. The 65-character call puts its NUL at column 66.
  const std::string ping = R"({"id":1,"method":"ping"})";
  const std::string call = R"({"id":2,"method":"tools/call","params":{"name":"index_overview"}})";
  // A parse error carries id null, because no id could be read from the line.
  auto parse_error = [](const std::string& what) {
    return R"({"error":{"code":-32700,"message":"Parse error: )" + what +
           R"("},"id":null,"jsonrpc":"2.0"})";
  };
  const struct {
    std::string line;
    std::string reply;
  } cases[] = {
      {ping + "\0garbage"s, parse_error("trailing characters at line 1 column 25")},
      {ping + " \0"s, parse_error("trailing characters at line 1 column 26")},
      {call + "\0"s, parse_error("trailing characters at line 1 column 66")},
      {R"({"id":1,"method":"pi)" + "\0"s + R"(ng"})",
       parse_error("syntax error while parsing value - invalid string: control character "
                   "U+0000 (NUL) must be escaped to \\\\u0000; last read: '\\\"pi<U+0000>' at "
                   "line 1 column 21")},
      {"\0"s + ping, parse_error("EOF while parsing a value at line 1 column 1")},
      {"\xEF\xBB\xBF" + ping, parse_error("expected value at line 1 column 1")},
      {"1e400", parse_error("number overflow parsing '1e400' at line 1 column 5")},
      {R"({"id":-1e400,"method":"ping"})",
       parse_error("number overflow parsing '-1e400' at line 1 column 12")},
      // Still served: whitespace around the value, and a NUL written as an escape.
      {" \t" + ping + "\r ", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"a\u0000b","method":"ping"})", R"({"id":"a\u0000b","jsonrpc":"2.0","result":{}})"},
  };
  // PrintToString escapes the NUL and other control bytes, so a failing case can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(reply(c.line), c.reply) << ::testing::PrintToString(c.line);
  }
}

TEST_F(MessageTest, InitializeEchoesTheClientsVersionWhenItIsText) {
  const struct {
    std::string params;
    std::string version;
  } cases[] = {
      {"", R"("2025-06-18")"},
      {R"(,"params":{"protocolVersion":"2024-11-05","capabilities":{"x":1}})", R"("2024-11-05")"},
      {R"(,"params":{"protocolVersion":""})", R"("")"},
      {R"(,"params":{"protocolVersion":20250618})", R"("2025-06-18")"},
      {R"(,"params":[1])", R"("2025-06-18")"},
  };
  // A text protocolVersion, even an empty one, is echoed back. A number, an array as params, or no
  // params at all falls back to "2025-06-18".
  for (const auto& c : cases) {
    const std::string line = R"({"id":1,"method":"initialize")" + c.params + "}";
    const std::string expected =
        std::string(R"({"id":1,"jsonrpc":"2.0",)") + kInitializeResult + c.version + kServerInfo;
    EXPECT_EQ(reply(line), expected) << line;
    // The same line sent again must get the same reply.
    EXPECT_EQ(reply(line), expected) << "second time: " << line;
  }
}

TEST_F(MessageTest, ToolsListMatchesTheGoldenFileLetterForLetter) {
  const auto r =
      handle_message(db_, path_, R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})");
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->contains("result"));
  const std::string golden = testing::read_file(std::filesystem::path(PINDOR_SOURCE_DIR) /
                                                "tests/mcp/tools_list.golden.json");
  // The result dumped with two-space indents, plus a final newline, must equal the golden file
  // byte for byte, so any change to a tool's definition needs that file changed with it. The
  // cursor "x" does not alter the listing.
  EXPECT_EQ((*r)["result"].dump(2) + "\n", golden);
  EXPECT_EQ(tool_definitions().size(), 7u);
}

TEST_F(MessageTest, SuccessfulToolResultCarriesIndentedTextAndStructuredContent) {
  const auto r = handle_message(
      db_, path_, R"({"id":9,"method":"tools/call","params":{"name":"index_overview"}})");
  ASSERT_TRUE(r.has_value());
  const Json& result = (*r)["result"];
  ASSERT_TRUE(result.contains("structuredContent")) << r->dump();
  EXPECT_FALSE(result.contains("isError"));
  EXPECT_EQ(result["content"][0]["type"], "text");
  // The text block is the structured content dumped with two-space indents. On an empty index it
  // shows zero files, a null last_indexed, "0 B" and no watched folders.
  EXPECT_EQ(result["content"][0]["text"], result["structuredContent"].dump(2));
  EXPECT_EQ(result["content"][0]["text"],
            "{\n  \"file_count\": 0,\n  \"last_indexed\": null,\n  \"total_size\": \"0 B\",\n"
            "  \"watched_folders\": []\n}");
}

}  // namespace
}  // namespace pindor::mcp
