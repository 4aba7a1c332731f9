/*
 * Tests drive the command table through call_command with JSON arguments, against a real database
 * in a temporary folder and a RecordingControl in place of the running application. Each fixture
 * test creates the app data folder, opens and initializes the database in it, and hands the
 * connection and an Indexer to an AppState. Replies are read back as compact JSON text, "error:
 * ..." or "unhandled". Tests that need indexed files add a scan root through the table and then
 * wait for the indexer to go idle, because indexing runs on the indexer's own threads. Free tests
 * check the find_duplicates limit decoding and that command_names matches a golden list read from
 * the source tree.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_control.h"
#include "commands/app_state.h"
#include "commands/reading_connections.h"
#include "core/file_database.h"
#include "platform/file_opener.h"
#include "search/browsing.h"
#include "testing/temp_dir.h"

namespace pindor {
namespace {

using testing::TempDir;
using testing::write_file;

// Window commands append their own names to calls, in the order they arrive, so a test can check
// both that they reached the application and in what order; updates are always reported off, and
// the data folder is whatever the test stored in data.
class RecordingControl : public AppControl {
 public:
  void show_main_window() override { calls.push_back("show_main_window"); }
  void hide_quick_window() override { calls.push_back("hide_quick_window"); }
  bool updates_enabled() const override { return false; }
  std::optional<std::filesystem::path> app_data_folder() const override { return data; }

  std::vector<std::string> calls;
  // SetUp sets this to dir/data before the database is opened there; the stash test checks that
  // moved files land under it.
  std::optional<std::filesystem::path> data;
};

class CommandTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder must exist first: opening a database inside a folder that does not exist fails.
    control.data = dir.path() / "data";
    std::filesystem::create_directories(*control.data);
    // ReadingConnections::create is later pointed at this same path, so the table and the reading
    // connections see one file.
    const auto db_path = *control.data / kDatabaseFileName;
    auto db = open_connection(db_path);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(initialize_db(*db).ok());
    // The callback runs on the indexer's threads, so it takes mu before recording; only the event
    // name is kept and the JSON payload is dropped.
    auto indexer =
        std::make_shared<Indexer>(db_path, [this](const std::string& event, const nlohmann::json&) {
          std::lock_guard lock(mu);
          events.push_back(event);
        });
    // The connection is moved into the state, which owns it from here on; the indexer is shared
    // with it.
    state = std::make_unique<AppState>(std::move(*db), db_path, indexer);
  }
  void TearDown() override {
    // Waits up to ten seconds for indexing to finish before the state is destroyed, so no indexer
    // thread is still working on the state's database or reporting events while it goes away.
    if (state) state->indexer->wait_until_idle(std::chrono::seconds(10));
    state.reset();
  }

  // The reply as JSON text, or "error: {message}"; "unhandled" when the table has no entry.
  std::string call(const std::string& command, const std::string& args) {
    // An empty optional means the name has no entry in the table, for example "Open_File" or
    // "open_file " with a trailing space; otherwise it holds either the JSON reply or an error
    // message.
    auto outcome = call_command(command, Json::parse(args), *state, control);
    if (!outcome) return "unhandled";
    if (!*outcome) return "error: " + outcome->error();
    // dump() without indentation gives compact text, which is why the expected strings can be
    // plain "[]", "null" or "false".
    return (*outcome)->dump();
  }

  // Members are destroyed in reverse order, so the state and its connection go first and the
  // temporary folder last.
  TempDir dir;
  RecordingControl control;
  // Declared before the state: the indexer's threads report events until the state is gone.
  std::mutex mu;
  std::vector<std::string> events;
  std::unique_ptr<AppState> state;
};

// One row of the table-driven test: a command name, its arguments as JSON text, and the exact
// reply expected.
struct Case {
  const char* command;
  const char* args;
  std::string expected;  // JSON text, or "error: ..." / "unhandled"
};

// Each error names the argument and command and then the decoding fault: missing key, null, wrong
// type, or an integer out of range, such as 18446744073709551615 for an i64. Keys the command does
// not know, like "extra" or "app", are ignored. find_duplicates is decoded separately by
// find_duplicates_limit.
TEST_F(CommandTableTest, DecodesArgumentsWithExactMessages) {
  const std::vector<Case> cases = {
      {"open_file", "{}",
       "error: invalid args `path` for command `open_file`: command open_file missing required "
       "key path"},
      {"open_file", R"({"path": null})",
       "error: invalid args `path` for command `open_file`: invalid type: null, expected a "
       "string"},
      {"reveal_file", R"({"path": 5})",
       "error: invalid args `path` for command `reveal_file`: invalid type: integer `5`, "
       "expected a string"},
      {"open_file", R"({"path": "relative/name.txt"})", std::string("error: ") + kFileMovedMessage},
      {"remove_scan_root", "{}",
       "error: invalid args `id` for command `remove_scan_root`: command remove_scan_root "
       "missing required key id"},
      {"remove_scan_root", R"({"id": 2.5})",
       "error: invalid args `id` for command `remove_scan_root`: invalid type: floating point "
       "`2.5`, expected i64"},
      {"remove_scan_root", R"({"id": "1"})",
       "error: invalid args `id` for command `remove_scan_root`: invalid type: string \"1\", "
       "expected i64"},
      {"remove_scan_root", R"({"id": 18446744073709551615})",
       "error: invalid args `id` for command `remove_scan_root`: invalid value: integer "
       "`18446744073709551615`, expected i64"},
      {"remove_scan_root", R"({"id": 999})", "[]"},
      {"list_scan_roots", R"({"extra": true})", "[]"},
      {"recent_files", "{}",
       "error: invalid args `limit` for command `recent_files`: command recent_files missing "
       "required key limit"},
      {"recent_files", R"({"limit": null})",
       "error: invalid args `limit` for command `recent_files`: invalid type: null, expected "
       "i64"},
      {"recent_files", R"({"limit": 3})", "[]"},
      {"files_by_paths", R"({"paths": "/a"})",
       "error: invalid args `paths` for command `files_by_paths`: invalid type: string \"/a\", "
       "expected a sequence"},
      {"files_by_paths", R"({"paths": ["/a", 1]})",
       "error: invalid args `paths` for command `files_by_paths`: invalid type: integer `1`, "
       "expected a string"},
      {"files_by_paths", R"({"paths": []})", "[]"},
      {"search_files", "{}",
       "error: invalid args `request` for command `search_files`: command search_files missing "
       "required key request"},
      {"search_files", R"({"request": "tax"})",
       "error: invalid args `request` for command `search_files`: invalid type: string "
       "\"tax\", expected struct SearchRequest"},
      {"search_files", R"({"request": {}})", "[]"},
      {"search_folders", R"({"request": {"keywords": "tax"}})", "[]"},
      {"ai_interpret_search", R"({"description": null})",
       "error: invalid args `description` for command `ai_interpret_search`: invalid type: "
       "null, expected a string"},
      {"list_folder_children", R"({"parentPath": 7})",
       "error: invalid args `parentPath` for command `list_folder_children`: invalid type: "
       "integer `7`, expected a string"},
      {"dashboard_stats", "{}",
       R"({"folder_count":0,"file_count":0,"latest_indexed_at":null,"total_size_bytes":0})"},
      {"list_file_extensions", "[]", "[]"},
      {"index_status", "{}",
       R"({"indexing":false,"checked_files":0,"current_folder":null,"last_completed_at":null,"errors":[]})"},
      {"cleanup_suggestions", R"({"limit": -5})", "[]"},
      {"cleanup_suggestions", R"({"limit": "5"})",
       "error: invalid args `limit` for command `cleanup_suggestions`: invalid type: string "
       "\"5\", expected i64"},
      {"ai_cleanup_suggestions", R"({"limit": 1.5})",
       "error: invalid args `limit` for command `ai_cleanup_suggestions`: invalid type: "
       "floating point `1.5`, expected i64"},
      {"execute_cleanup_suggestion", R"({"remark": "x"})",
       "error: invalid args `suggestion` for command `execute_cleanup_suggestion`: command "
       "execute_cleanup_suggestion missing required key suggestion"},
      {"execute_cleanup_suggestion", R"({"suggestion": null})",
       "error: invalid args `suggestion` for command `execute_cleanup_suggestion`: invalid "
       "type: null, expected struct CleanupSuggestion"},
      {"list_organization_actions", "{}", "[]"},
      {"revert_organization_action", R"({"id": 41})", "[]"},
      {"revert_organization_action", R"({"id": null})",
       "error: invalid args `id` for command `revert_organization_action`: invalid type: null, "
       "expected i64"},
      {"updates_enabled", R"({"app": true})", "false"},
      {"hide_quick_window", "{}", "null"},
      {"Open_File", "{}", "unhandled"},
      {"open_file ", "{}", "unhandled"},
      {"find_duplicates", "{}", "unhandled"},
  };
  // All cases run on one fresh, empty database, so list replies such as list_scan_roots,
  // recent_files or remove_scan_root of id 999 come back as [].
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.args), c.expected) << c.command << " " << c.args;
  }
}

// The "app" key is ignored; both commands reply null and reach the control in order.
TEST_F(CommandTableTest, WindowCommandsReachTheApplicationAndIgnoreAnAppKey) {
  EXPECT_EQ(call("show_main_window", R"({"app": "quick"})"), "null");
  EXPECT_EQ(call("hide_quick_window", "{}"), "null");
  EXPECT_EQ(control.calls, (std::vector<std::string>{"show_main_window", "hide_quick_window"}));
}

TEST_F(CommandTableTest, ScanRootCommandsIndexAndBrowseTheFolder) {
  write_file(dir / "root" / "reports" / "q1.pdf", "pdf");
  write_file(dir / "root" / "reports" / "2024" / "q2.pdf", "pdf");
  write_file(dir / "root" / "notes.txt", "hello");
  const std::string root = (dir / "root").string();

  // add_scan_root replies with the whole list of roots, here the single one just added, carrying
  // the path as given and a new id.
  auto added = Json::parse(call("add_scan_root", Json{{"path", root}}.dump()));
  ASSERT_TRUE(added.is_array()) << added;
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["path"], root);
  // Indexing happens on the indexer's threads; without this wait files_by_paths could run before
  // q1.pdf is in the database.
  ASSERT_TRUE(state->indexer->wait_until_idle(std::chrono::seconds(10)));

  const std::string q1 = (dir / "root" / "reports" / "q1.pdf").string();
  auto files = Json::parse(call("files_by_paths", Json{{"paths", {q1}}}.dump()));
  ASSERT_EQ(files.size(), 1u) << files;
  EXPECT_EQ(files[0]["name"], "q1.pdf");
  // source_root is the scan root the file was found under, not its own folder.
  EXPECT_EQ(files[0]["source_root"], root);

  // Only "parentPath" names the parent; "parent_path" is an unknown key, so the parent is
  // absent.
  const std::string reports = (dir / "root" / "reports").string();
  // Sends the reports folder under whichever key is given, so the two keys can be compared.
  auto under_key = [&](const char* key) {
    return call("list_folder_children", Json{{key, reports}}.dump());
  };
  // Calls list_folder_children directly on the state's connection and serializes it with
  // OrderedJson, so the table's reply must match it text for text, key order included.
  auto children_of = [&](std::optional<std::string> parent) {
    auto r = list_folder_children(parent, state->db);
    EXPECT_TRUE(r.ok());
    return OrderedJson(to_json(*r)).dump();
  };
  EXPECT_EQ(under_key("parentPath"), children_of(reports));
  EXPECT_EQ(under_key("parent_path"), children_of(std::nullopt));
  // Proves the two listings really differ; otherwise the two checks above could pass with any
  // parent.
  EXPECT_NE(under_key("parentPath"), under_key("parent_path"));

  const int64_t id = added[0]["id"].get<int64_t>();
  // Removing the only root replies with the roots left, which is none.
  EXPECT_EQ(call("remove_scan_root", Json{{"id", id}}.dump()), "[]");
}

// The window's searches run either on the shared connection (the table) or on a reading
// connection of their own (a worker); both answer the same.
TEST_F(CommandTableTest, SearchesAnswerAlikeOnTheSharedAndOnAReadingConnection) {
  write_file(dir / "root" / "Invoices" / "plan-2024.pdf", "pdf");
  write_file(dir / "root" / "notes.txt", "hello");
  const std::string root = (dir / "root").string();
  // A reply starting with "[" is the list of roots rather than "error: ...".
  ASSERT_TRUE(call("add_scan_root", Json{{"path", root}}.dump()).starts_with("["));
  ASSERT_TRUE(state->indexer->wait_until_idle(std::chrono::seconds(10)));

  // The reading connection opens the same database file the fixture's state writes; one lease
  // serves both searches.
  auto connections = ReadingConnections::create(*control.data / kDatabaseFileName);
  auto lease = connections->take();
  ASSERT_TRUE(lease.ok()) << lease.error();
  const struct {
    const char* command;
    const char* keywords;
    std::string found;  // the path of the one match
  } cases[] = {
      {"search_files", "plan", (dir / "root" / "Invoices" / "plan-2024.pdf").string()},
      {"search_folders", "invoices", (dir / "root" / "Invoices").string()},
  };
  for (const auto& c : cases) {
    const Json args = {{"request", {{"keywords", c.keywords}}}};
    const std::string shared = call(c.command, args.dump());
    // "invoices" finds the folder "Invoices", so the folder search ignores case; each search must
    // find exactly one match.
    const Json matches = Json::parse(shared);
    ASSERT_EQ(matches.size(), 1u) << c.command << ": " << shared;
    EXPECT_EQ(matches[0]["path"], c.found) << c.command;
    // call_reading_search returns an empty optional for commands it does not serve, otherwise a
    // result whose JSON must equal the table's reply.
    auto own = call_reading_search(c.command, args, **lease);
    ASSERT_TRUE(own.has_value()) << c.command;
    ASSERT_TRUE(own->ok()) << own->error();
    EXPECT_EQ((*own)->dump(), shared) << c.command;
  }
  // recent_files is served only through the table, so the reading path gives no value at all.
  EXPECT_FALSE(call_reading_search("recent_files", {{"limit", 3}}, **lease).has_value());
}

// The stash lies in the application data folder, which the command takes from the running
// application rather than from the arguments.
TEST_F(CommandTableTest, ExecuteAndRevertASuggestionThroughTheTable) {
  write_file(dir / "root" / "old-draft.txt", "draft");
  const std::string root = (dir / "root").string();
  const std::string path = (dir / "root" / "old-draft.txt").string();
  ASSERT_TRUE(call("add_scan_root", Json{{"path", root}}.dump()).starts_with("["));
  ASSERT_TRUE(state->indexer->wait_until_idle(std::chrono::seconds(10)));
  // The file record is fetched in the same form the suggestion's files list carries.
  const Json files = Json::parse(call("files_by_paths", Json{{"paths", {path}}}.dump()));
  ASSERT_EQ(files.size(), 1u);

  const Json suggestion = {{"id", "s1"},         {"kind", "stale"},
                           {"action", "stash"},  {"title", "Stash one draft"},
                           {"reason", "unused"}, {"files", files}};
  // A remark of the wrong type fails decoding, and the error names remark even though suggestion
  // decoded fine.
  const std::string bad_remark =
      call("execute_cleanup_suggestion", Json{{"suggestion", suggestion}, {"remark", 5}}.dump());
  EXPECT_EQ(bad_remark,
            "error: invalid args `remark` for command `execute_cleanup_suggestion`: invalid type: "
            "integer `5`, expected a string");
  EXPECT_TRUE(std::filesystem::exists(path)) << "nothing moves when decoding fails";

  // With a string remark, the reply is the recorded action: the remark echoed and one moved file
  // with its new_path.
  const Json action = Json::parse(call(
      "execute_cleanup_suggestion", Json{{"suggestion", suggestion}, {"remark", "tidy"}}.dump()));
  ASSERT_TRUE(action.is_object()) << action;
  EXPECT_EQ(action["remark"], "tidy");
  ASSERT_EQ(action["files"].size(), 1u) << action;
  const std::string moved_to = action["files"][0]["new_path"];
  // The stash folder sits directly in the data folder that RecordingControl reports.
  EXPECT_TRUE(moved_to.starts_with((*control.data / "Pindor Stash").string())) << moved_to;
  EXPECT_FALSE(std::filesystem::exists(path));

  // Reverting replies with the action history; its one entry gains a reverted_at time and the file
  // is back at its old path.
  const Json history =
      Json::parse(call("revert_organization_action", Json{{"id", action["id"]}}.dump()));
  ASSERT_EQ(history.size(), 1u) << history;
  EXPECT_FALSE(history[0]["reverted_at"].is_null());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(CommandTableTest, AddScanRootPassesTheServingFunctionsMessage) {
  const std::string missing = (dir / "nowhere").string();
  // The folder does not exist, so the serving function fails and the table prefixes its message
  // with "error: "; nothing is stored as a root.
  const std::string reply = call("add_scan_root", Json{{"path", missing}}.dump());
  EXPECT_TRUE(reply.starts_with("error: ")) << reply;
  EXPECT_EQ(call("list_scan_roots", "{}"), "[]");
}

// A missing or null limit gives 50; numbers are clamped to 1..500, so 0 becomes 1 and 100000
// becomes 500. Negatives, fractions and strings are errors that name u64.
TEST(FindDuplicatesLimit, DefaultsAndBounds) {
  struct LimitCase {
    const char* args;
    std::string expected;
  };
  const std::vector<LimitCase> cases = {
      {"{}", "50"},
      {R"({"limit": null})", "50"},
      {R"({"limit": 0})", "1"},
      {R"({"limit": 1})", "1"},
      {R"({"limit": 500})", "500"},
      {R"({"limit": 501})", "500"},
      {R"({"limit": 100000})", "500"},
      {R"({"limit": -1})",
       "invalid args `limit` for command `find_duplicates`: invalid value: integer `-1`, "
       "expected u64"},
      {R"({"limit": 2.5})",
       "invalid args `limit` for command `find_duplicates`: invalid type: floating point "
       "`2.5`, expected u64"},
      {R"({"limit": "5"})",
       "invalid args `limit` for command `find_duplicates`: invalid type: string \"5\", "
       "expected u64"},
  };
  for (const auto& c : cases) {
    auto limit = find_duplicates_limit(Json::parse(c.args));
    // A decoded limit is compared as its number in text, a failure as its message.
    EXPECT_EQ(limit ? std::to_string(*limit) : limit.error(), c.expected) << c.args;
  }
}

// The one list of command names, which ui/core's command tests read too: a command added,
// renamed or dropped on one side shows on both.
TEST(CommandNames, AreTheGoldenList) {
  // PINDOR_SOURCE_DIR is a string literal joined to the path, so the golden file is read from the
  // source tree rather than the build folder.
  std::ifstream golden(PINDOR_SOURCE_DIR "/tests/commands/command_names.golden.txt");
  ASSERT_TRUE(golden) << "tests/commands/command_names.golden.txt";
  std::vector<std::string> names;
  // Blank lines are skipped, so a trailing newline adds no empty name.
  for (std::string line; std::getline(golden, line);) {
    if (!line.empty()) names.push_back(line);
  }
  // Compared as vectors, so the table's order must match the file's order, not just the set of
  // names.
  EXPECT_EQ(command_names(), names);
  // The message keeps the name exactly as sent, capital letter included.
  EXPECT_EQ(command_not_found_message("Search_files"), "Command Search_files not found");
}

}  // namespace
}  // namespace pindor
