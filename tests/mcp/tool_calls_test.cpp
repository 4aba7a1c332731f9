/*
 * Runs call_tool and known_path against a real database file in a temporary directory. SetUp fixes
 * TZ to UTC0, creates the schema, makes the root the scan root with added_at 0, and indexes 41
 * files. Helpers call a tool with JSON argument text, turn a failure, or an unexpected success,
 * into its message, and list the file names of a result after checking its count. The tests cover
 * argument checks, limits, ordering, and which paths the open and show tools refuse.
 */
#include "mcp/tool_calls.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "core/file_database.h"
#include "core/file_upsert.h"
#include "testing/temp_dir.h"

namespace pindor::mcp {
namespace {

namespace fs = std::filesystem;
using testing::set_mtime;
using testing::TempDir;
using testing::write_file;

// 40 folders "Folder 00".."Folder 39", each with one file "report NN.txt", the newest in the
// last folder; and a folder "old" with one much older pdf.
class ToolCallsTest : public ::testing::Test {
 protected:
  // Folder NN's file gets the modification time kBase + NN*60, so "report 39.txt" at kBase + 2340
  // is the newest.
  static constexpr long long kBase = 1700000000;

  void SetUp() override {
    // TZ makes every formatted time UTC; TearDown unsets it again.
    setenv("TZ", "UTC0", 1);
    tzset();
    auto opened = open_connection(db_path_);
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
    ASSERT_TRUE(initialize_db(db_).ok());
    {
      // The files' scan root, listed before any other.
      auto root_row = db_.prepare("INSERT INTO scan_roots (path, added_at) VALUES (?1, 0)");
      ASSERT_TRUE(root_row.ok());
      root_row->bind(1, std::string_view(root().native()));
      ASSERT_TRUE(root_row->run().ok());
    }
    // All 41 upserts commit as one transaction.
    ASSERT_TRUE(db_.exec("BEGIN").ok());
    for (int i = 0; i < 40; ++i) {
      char name[64];
      // %02d pads to two digits, so i = 7 gives "Folder 07/report 07.txt".
      std::snprintf(name, sizeof name, "Folder %02d/report %02d.txt", i, i);
      add(name, kBase + i * 60);
    }
    add("old/plan.pdf", 1000000000);
    ASSERT_TRUE(db_.exec("COMMIT").ok());
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }

  // Every file holds "content", 7 bytes. That is where "7 B" per folder and 41 * 7 = 287 B in
  // total come from.
  void add(const std::string& name, long long mtime) {
    write_file(root() / name, "content");
    set_mtime(root() / name, mtime);
    ASSERT_TRUE(upsert_file_record(db_, root() / name, root().string()).ok());
  }

  fs::path root() const { return dir_ / "root"; }

  Result<Json> call(const std::string& name, const std::string& arguments) {
    return call_tool(db_, db_path_, name, Json::parse(arguments));
  }
  std::string error_of(const std::string& name, const std::string& arguments) {
    auto r = call(name, arguments);
    // A success is turned into text so an unexpected success shows in the failure message.
    return r.ok() ? "succeeded: " + r->dump() : r.error();
  }
  // The names of the files in a files result.
  std::vector<std::string> names(const Result<Json>& r) {
    std::vector<std::string> out;
    if (!r.ok()) {
      ADD_FAILURE() << r.error();
      return out;
    }
    // count must equal the number of file entries.
    EXPECT_EQ((*r)["count"], (*r)["files"].size());
    for (const auto& f : (*r)["files"]) out.push_back(f["name"]);
    return out;
  }

  TempDir dir_;
  fs::path db_path_ = dir_ / "pindor.sqlite";
  Database db_;
};

TEST_F(ToolCallsTest, UnknownNamesAreMatchedExactly) {
  // Names match exactly, by case and whitespace, and the error echoes the name followed by a
  // period.
  for (const std::string name : {"", "Search_files", "search_files ", "resources"}) {
    EXPECT_EQ(error_of(name, "{}"), "Unknown tool " + name + ".") << name;
  }
}

TEST_F(ToolCallsTest, SearchFilesNeedsSomethingToSearchFor) {
  // Each case fails because it holds no usable query, extension list, folder or changed window. A
  // blank query or folder, a string instead of an array, a non-string query, a null changed value,
  // or only a limit and unknown keys all count as nothing.
  const std::string message = "Give a query, extensions, a folder or a changed window.";
  for (const char* arguments :
       {R"({})", R"({"query":"  ","folder":""})", R"({"extensions":"pdf"})",
        R"({"query":5,"changed":null,"extensions":[3]})", R"({"limit":5,"other":"x"})"}) {
    EXPECT_EQ(error_of("search_files", arguments), message) << arguments;
  }
}

TEST_F(ToolCallsTest, SearchFilesArgumentsAndLimits) {
  const struct {
    const char* arguments;
    size_t count;
    const char* first;  // name of the first file, "" to skip
  } cases[] = {
      // An extension list holding only the empty text passes the test and filters nothing.
      {R"({"extensions":[""]})", 25, "report 39.txt"},
      {R"({"extensions":["PDF"]})", 1, "plan.pdf"},
      {R"({"query":"report 07"})", 1, "report 07.txt"},
      {R"({"query":"report","limit":0})", 1, "report 39.txt"},
      {R"({"query":"report","limit":-5})", 1, ""},
      {R"({"query":"report","limit":1000})", 40, ""},
      {R"({"query":"report","limit":"10"})", 25, ""},
      {R"({"query":"report","limit":10.0})", 25, ""},
      {R"({"query":"report","limit":3})", 3, ""},
      // A changed word outside the four sets no window.
      {R"({"changed":"1999"})", 25, "report 39.txt"},
      {R"({"folder":"FOLDER"})", 0, ""},
  };
  for (const auto& c : cases) {
    const auto found = names(call("search_files", c.arguments));
    EXPECT_EQ(found.size(), c.count) << c.arguments;
    if (*c.first && !found.empty()) {
      EXPECT_EQ(found[0], c.first) << c.arguments;
    }
  }
  const auto in_folder =
      names(call("search_files", R"({"folder":")" + (root() / "old").string() + "/\"}"));
  EXPECT_EQ(in_folder, std::vector<std::string>{"plan.pdf"});
}

// 40 folders match "folder", yet limit 100 gives 30 and the default gives 20. The folder search
// stops at 30, and the limit then cuts further.
TEST_F(ToolCallsTest, SearchFoldersIsCutByTheFolderSearchAndThenByTheLimit) {
  const struct {
    const char* arguments;
    size_t count;
  } cases[] = {
      {R"({"query":"folder"})", 20},
      {R"({"query":"folder","limit":5})", 5},
      {R"({"query":"folder","limit":100})", 30},
      {R"({"query":"folder 07"})", 1},
      {R"({"query":"the"})", 0},
  };
  for (const auto& c : cases) {
    auto r = call("search_folders", c.arguments);
    ASSERT_TRUE(r.ok()) << c.arguments << ": " << r.error();
    EXPECT_EQ((*r)["count"], c.count) << c.arguments;
    EXPECT_EQ((*r)["folders"].size(), c.count) << c.arguments;
  }
  auto one = call("search_folders", R"({"query":" folder 07 "})");
  ASSERT_TRUE(one.ok());
  // Folder 07's one file has the modification time kBase + 420, seven minutes after 22:13, hence
  // 22:20. Its 7 bytes give "7 B".
  EXPECT_EQ((*one)["folders"][0].dump(), Json({{"file_count", 1},
                                               {"last_changed", "2023-11-14T22:20"},
                                               {"name", "Folder 07"},
                                               {"path", (root() / "Folder 07").string()},
                                               {"size", "7 B"}})
                                             .dump());
  // search_folders needs a query; a folder alone does not satisfy it.
  EXPECT_EQ(error_of("search_folders", R"({"query":"  ","folder":"/x"})"), "A query is needed.");
}

// "rep\u0000ort" reached the full-text engine, which failed with "unterminated string"; no
// indexed path holds a NUL, so both searches answer no matches.
TEST_F(ToolCallsTest, QueryHoldingANulAnswersNoMatchesInsteadOfAnIndexError) {
  for (const char* arguments :
       {R"({"query":"rep\u0000ort"})", R"({"query":"report x\u0000\u0000y"})",
        R"({"query":"rep\u0000ort","extensions":["txt"]})"}) {
    auto files = call("search_files", arguments);
    ASSERT_TRUE(files.ok()) << arguments << ": " << files.error();
    EXPECT_EQ((*files)["count"], 0) << arguments;
    EXPECT_EQ((*files)["files"], Json::array()) << arguments;
    auto folders = call("search_folders", arguments);
    ASSERT_TRUE(folders.ok()) << arguments << ": " << folders.error();
    EXPECT_EQ((*folders)["count"], 0) << arguments;
    EXPECT_EQ((*folders)["folders"], Json::array()) << arguments;
  }
  // Only NULs holds no term at all and searches as before.
  for (const char* tool : {"search_files", "search_folders"}) {
    EXPECT_TRUE(call(tool, R"({"query":"\u0000\u0000"})").ok()) << tool;
  }
}

// The default limit gives 20 files, newest first. A folder restricts the result to that folder's
// one file.
TEST_F(ToolCallsTest, RecentFilesAreNewestFirstWithinTheFolder) {
  EXPECT_EQ(names(call("recent_files", R"({"limit":2})")),
            (std::vector<std::string>{"report 39.txt", "report 38.txt"}));
  EXPECT_EQ(names(call("recent_files", "{}")).size(), 20u);
  EXPECT_EQ(names(call("recent_files", R"({"folder":")" + (root() / "Folder 39").string() + "\"}")),
            std::vector<std::string>{"report 39.txt"});
}

// Unknown arguments are ignored. watched_folders follows added_at from highest to lowest: /newer
// (2), /older (1), then the root (0). The count and size cover only the 41 files under the root.
TEST_F(ToolCallsTest, IndexOverviewSumsTheIndex) {
  ASSERT_TRUE(
      db_.exec("INSERT INTO scan_roots (path, added_at) VALUES ('/older', 1), ('/newer', 2)").ok());
  auto r = call("index_overview", R"({"anything":1})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["file_count"], 41);
  EXPECT_EQ((*r)["total_size"], "287 B");
  EXPECT_TRUE((*r)["last_indexed"].is_string());
  EXPECT_EQ((*r)["watched_folders"], Json({"/newer", "/older", root().string()}));
}

// Only the exact indexed path is accepted, after trimming surrounding whitespace. A trailing
// slash, a different letter case or the containing folder are refused as unknown. A non-string or
// blank path is refused as missing.
TEST_F(ToolCallsTest, KnownPathAcceptsOnlyIndexedPathsTrimmed) {
  const std::string indexed = (root() / "old/plan.pdf").string();
  const std::string unknown = "That file isn't in Pindor's index. Use a path from search_files.";
  const struct {
    Json arguments;
    std::string outcome;  // the path, or the error
  } cases[] = {
      {{{"path", " \t" + indexed + "\n"}}, indexed},
      {{{"path", indexed + "/"}}, unknown},
      {{{"path", (root() / "OLD/plan.pdf").string()}}, unknown},
      {{{"path", (root() / "old").string()}}, unknown},
      {{{"path", 5}}, "A path is needed."},
      {{{"path", "  "}}, "A path is needed."},
      {Json::object(), "A path is needed."},
  };
  for (const auto& c : cases) {
    auto r = known_path(db_, c.arguments);
    EXPECT_EQ(r.ok() ? *r : r.error(), c.outcome) << c.arguments.dump();
  }
}

// When the window quit or was killed while the rows of a removed folder still went, the server
// went on listing them (its index_overview said "watched_folders": [...] beside their count),
// at once and until the window's next start. It now leaves them out of every tool.
TEST_F(ToolCallsTest, FilesOfAFolderNoLongerARootAreLeftOutOfEveryTool) {
  const fs::path gone = dir_ / "gone";
  // These rows name a root that is not in scan_roots. Their newer times would put them first in
  // recent_files if they leaked.
  for (const char* name : {"report gone 1.txt", "report gone 2.txt"}) {
    write_file(gone / "Reports" / name, "left");
    set_mtime(gone / "Reports" / name, kBase + 10'000);  // newer than every other file
    ASSERT_TRUE(upsert_file_record(db_, gone / "Reports" / name, gone.string()).ok());
  }
  const std::string left = (gone / "Reports" / "report gone 1.txt").string();
  for (const char* arguments : {R"({"query":"report"})", R"({"query":"gone"})",
                                R"({"extensions":["txt"]})", R"({"changed":"1999"})"}) {
    auto r = call("search_files", arguments);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump().find("gone"), std::string::npos) << arguments;
  }
  auto recent = call("recent_files", R"({"limit":200})");
  ASSERT_TRUE(recent.ok());
  EXPECT_EQ(recent->dump().find("gone"), std::string::npos);
  auto folders = call("search_folders", R"({"query":"reports"})");
  ASSERT_TRUE(folders.ok());
  EXPECT_EQ((*folders)["count"], 0);
  auto overview = call("index_overview", "{}");
  ASSERT_TRUE(overview.ok());
  // The total stays 41 files and 287 B even with the two extra rows present.
  EXPECT_EQ((*overview)["file_count"], 41);
  EXPECT_EQ((*overview)["total_size"], "287 B");
  EXPECT_EQ(error_of("open_file", Json{{"path", left}}.dump()),
            "That file isn't in Pindor's index. Use a path from search_files.");
  EXPECT_EQ(error_of("show_in_folder", Json{{"path", left}}.dump()),
            "That file isn't in Pindor's index. Use a path from search_files.");
}

// An indexed file, or its folder, turned into a link to a private file since it was indexed: the
// desktop would open what the link points at, which is no file of the index.
TEST_F(ToolCallsTest, APathThatBecameALinkSinceItWasIndexedIsNotOpenedOrShown) {
  write_file(dir_ / "private" / ".ssh" / "id_ed25519", "secret");
  write_file(dir_ / "private" / "report 01.txt", "secret");
  fs::remove(root() / "Folder 00" / "report 00.txt");
  // An indexed file is replaced by a link to a private file.
  fs::create_symlink(dir_ / "private" / ".ssh" / "id_ed25519",
                     root() / "Folder 00" / "report 00.txt");
  // An indexed folder is moved aside and a directory link takes its name. The indexed path "Folder
  // 01/report 01.txt" then resolves to an existing private file.
  fs::rename(root() / "Folder 01", root() / "Folder 01 away");
  fs::create_directory_symlink(dir_ / "private", root() / "Folder 01");
  for (const char* tool : {"open_file", "show_in_folder"}) {
    for (const char* name : {"Folder 00/report 00.txt", "Folder 01/report 01.txt"}) {
      EXPECT_EQ(error_of(tool, Json{{"path", (root() / name).string()}}.dump()),
                "That file isn't in Pindor's index. Use a path from search_files.")
          << tool << " " << name;
    }
  }
  // A file that is only gone is still told as moved or deleted.
  fs::remove(root() / "Folder 02" / "report 02.txt");
  EXPECT_EQ(
      error_of("open_file", Json{{"path", (root() / "Folder 02/report 02.txt").string()}}.dump()),
      "This file was moved or deleted since it was indexed.");
}

// Two identical 40000-byte files form one group. 40000 / 1024 = 39.0625, printed as "39.1 KB".
// With two copies, wasted equals one copy's size. The newer copy, b, is listed first. The default,
// 0 and 1000 limits all give this single group.
TEST_F(ToolCallsTest, FindDuplicatesShapesGroups) {
  const std::string copy(40000, 'd');
  write_file(root() / "a/copy.bin", copy);
  write_file(root() / "b/copy.bin", copy);
  set_mtime(root() / "a/copy.bin", kBase);
  set_mtime(root() / "b/copy.bin", kBase + 10);
  ASSERT_TRUE(upsert_file_record(db_, root() / "a/copy.bin", root().string()).ok());
  ASSERT_TRUE(upsert_file_record(db_, root() / "b/copy.bin", root().string()).ok());
  for (const char* arguments : {R"({})", R"({"limit":0})", R"({"limit":1000})"}) {
    auto r = call("find_duplicates", arguments);
    ASSERT_TRUE(r.ok()) << arguments << ": " << r.error();
    EXPECT_EQ(
        r->dump(),
        Json({{"groups",
               {{{"copies", {(root() / "b/copy.bin").string(), (root() / "a/copy.bin").string()}},
                 {"size", "39.1 KB"},
                 {"wasted", "39.1 KB"}}}}})
            .dump())
        << arguments;
  }
}

}  // namespace
}  // namespace pindor::mcp
