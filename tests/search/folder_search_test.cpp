/*
 * Tests find_folders, which derives folders from the paths of indexed files, tests the request's
 * terms against each folder's own name, and answers ranked folders carrying file count, total
 * size, latest time and scan root over each subtree. The fixture helpers run a request on db_,
 * turn an error into a test failure with an empty list, and find_paths keeps only the paths. Rows
 * come from add_row, whose last two arguments here give the scan root and a size in bytes.
 */
#include "search/folder_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/now.h"
#include "search_fixture.h"

namespace pindor {
namespace {

using testing::IndexFixture;
using Strings = std::vector<std::string>;

class FolderSearchTest : public IndexFixture {
 protected:
  // On error the test fails and an empty list comes back, so the comparison still runs.
  std::vector<FolderMatch> find(const SearchRequest& request) {
    auto r = folder_search::find_folders(db_, request);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::vector<FolderMatch>{};
  }
  Strings find_paths(const SearchRequest& request) {
    Strings out;
    for (const auto& m : find(request)) out.push_back(m.path);
    return out;
  }
  static SearchRequest keywords(const std::string& k) {
    SearchRequest r;
    r.keywords = k;
    return r;
  }
};

// With no terms, whether the request is empty or holds only the stopword the, find_folders answers
// empty at once; the bare connection proves it, since a real term on it fails with no such table.
TEST(FolderSearchNoTermsTest, ReturnsEmptyWithoutReadingTheDatabase) {
  testing::TempDir dir;
  auto bare = open_connection(dir / "no-tables.sqlite");
  ASSERT_TRUE(bare.ok());
  SearchRequest stopword;
  stopword.keywords = "the";
  for (const SearchRequest& r : {SearchRequest{}, stopword}) {
    auto found = folder_search::find_folders(*bare, r);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_TRUE(found->empty());
  }
  auto failing = folder_search::find_folders(*bare, SearchRequest{.keywords = "tax"});
  ASSERT_FALSE(failing.ok());
  EXPECT_NE(failing.error().find("no such table"), std::string::npos) << failing.error();
}

// A NUL inside a term failed in the full-text engine ("unterminated string"); no folder name
// holds one, so the answer is no folders, without asking the index.
TEST_F(FolderSearchTest, TermHoldingANulAnswersNothingInsteadOfAnIndexError) {
  using namespace std::string_literals;
  add_file("report/a.txt", 100);
  testing::TempDir other;
  auto bare = open_connection(other / "no-tables.sqlite");
  ASSERT_TRUE(bare.ok());
  // None of these queries reaches the tables: the bare connection answers each without error.
  for (const std::string& query : {"rep\0ort"s, "report rep\0ort"s, "r\0t"s}) {
    EXPECT_EQ(find_paths(keywords(query)), Strings{}) << query.size();
    auto unasked = folder_search::find_folders(*bare, keywords(query));
    ASSERT_TRUE(unasked.ok()) << unasked.error();
    EXPECT_TRUE(unasked->empty());
  }
  // A trailing NUL is trimmed like punctuation, leaving report, which names the fixture's report
  // folder.
  EXPECT_EQ(find_paths(keywords("report\0"s)), Strings{dir_.path().string() + "/report"});
}

// The equal name ranks first, then the name starting with the words, then the one only holding
// them, whatever their files' times; Returns/Tax is not found because neither folder name holds
// both words.
TEST_F(FolderSearchTest, RanksEqualNameThenPrefixThenContains) {
  const std::string base = dir_.path().string();
  add_file("old tax returns/c.pdf", 3'000);
  add_file("Tax Returns 2023/b.pdf", 2'000);
  add_file("Tax Returns/a.pdf", 1'000);
  add_file("Returns/Tax/d.pdf", 4'000);
  EXPECT_EQ(
      find_paths(keywords("tax returns")),
      (Strings{base + "/Tax Returns", base + "/Tax Returns 2023", base + "/old tax returns"}));
}

// Repeats of a word are tested once per folder name: 10,000 of them find the folders the
// word finds once, with the same counts.
TEST_F(FolderSearchTest, QueryOfRepeatedWordsFindsWhatTheWordFindsOnce) {
  // Sizes 3, 4 and 5 give Plans one file of 3 bytes and old plans two files of 4 + 5 = 9;
  // summaries are sorted, so only membership and counts are compared.
  add_row("/r/Plans/x.txt", 10, std::nullopt, 1, "/r", 3);
  add_row("/r/a/old plans/y.txt", 20, std::nullopt, 1, "/r", 4);
  add_row("/r/a/old plans/z.txt", 30, std::nullopt, 1, "/r", 5);
  add_row("/r/b/notes/x.txt", 40, std::nullopt, 1, "/r");
  std::string repeated;
  for (int i = 0; i < 10'000; ++i) repeated += "plans ";
  auto summary = [&](const std::string& words) {
    Strings out;
    for (const auto& m : find(keywords(words))) {
      out.push_back(m.path + " " + std::to_string(m.file_count) + " " +
                    std::to_string(m.size_bytes));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(summary("plans"), (Strings{"/r/Plans 1 3", "/r/a/old plans 2 9"}));
  EXPECT_EQ(summary(repeated), summary("plans"));
}

// The depth-two /r/Plans comes first despite its time of 10, then the depth-three names newest
// first with the undated PLANS last, and the deepest last though it is newest.
TEST_F(FolderSearchTest, EqualNamesRankShallowerThenNewer) {
  add_row("/r/deep/deeper/Plans/x.txt", 9'000, std::nullopt, 1, "/r");
  add_row("/r/Plans/x.txt", 10, std::nullopt, 1, "/r");
  add_row("/r/b/plans/x.txt", 500, std::nullopt, 1, "/r");
  add_row("/r/c/PLANS/x.txt", std::nullopt, std::nullopt, 1, "/r");
  add_row("/r/a/plans/x.txt", 700, std::nullopt, 1, "/r");
  EXPECT_EQ(find_paths(keywords("plans")), (Strings{"/r/Plans", "/r/a/plans", "/r/b/plans",
                                                    "/r/c/PLANS", "/r/deep/deeper/Plans"}));
}

// Counts and sizes cover the whole subtree, so alpha and its parent Projects both report 3 files
// and 10 + 32 + 1 = 43 bytes; b.txt has no modified time but a creation time of 300, and 300 is
// the latest time reported.
TEST_F(FolderSearchTest, CountsSizesAndTimesOverTheSubtree) {
  add_row("/r/Projects/alpha/a.txt", 100, std::nullopt, 1, "/r", 10);
  add_row("/r/Projects/alpha/sub/b.txt", std::nullopt, 300, 1, "/r", 32);
  add_row("/r/Projects/alpha/sub/c.txt", std::nullopt, std::nullopt, 1, "/r", 1);
  const auto alpha = find(keywords("alpha"));
  ASSERT_EQ(alpha.size(), 1u);
  EXPECT_EQ(alpha[0], (FolderMatch{"/r/Projects/alpha", "alpha", 3, 43, 300, "/r"}));
  const auto projects = find(keywords("projects"));
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0], (FolderMatch{"/r/Projects", "Projects", 3, 43, 300, "/r"}));
  // The dump must match in full, key names and order included.
  EXPECT_EQ(to_json(projects[0]).dump(),
            R"({"path":"/r/Projects","name":"Projects","file_count":3,"size_bytes":43,)"
            R"("latest_modified":300,"source_root":"/r"})");
}

// Each case starts from an empty files table with one file; folders are walked from the file's
// folder up to and including its root, never above, and a file outside its root, even beside it as
// alphabet beside alpha, gives no folder. An empty root lets the walk reach the top.
TEST_F(FolderSearchTest, WalksUpToTheScanRootOnly) {
  struct Case {
    const char* what;
    const char* path;
    const char* root;
    const char* words;
    Strings found;
  };
  const Case cases[] = {
      {"root itself is tested", "/x/alpha/f.txt", "/x/alpha", "alpha", {"/x/alpha"}},
      {"nothing above the root", "/xr/alpha/f.txt", "/xr/alpha", "xr", {}},
      {"outside its root", "/y/alpha/f.txt", "/z", "alpha", {}},
      {"sibling of the root", "/w/alphabet/f.txt", "/w/alpha", "alpha", {}},
      {"empty root: up to the top", "/v/alpha/beta/f.txt", "", "v", {"/v"}},
      // "\" is part of the name, not a separator.
      {"backslash in a name", "/u/a\\b/f.txt", "/u", "b", {"/u/a\\b"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db_.exec("DELETE FROM files").ok());
    add_row(c.path, 100, std::nullopt, 1, c.root);
    EXPECT_EQ(find_paths(keywords(c.words)), c.found) << c.what;
  }
}

// Files of one folder recorded under two nested roots (newest first: outer, inner, outer)
// count towards the folders up to their own root only.
TEST_F(FolderSearchTest, FilesOfOneFolderUnderTwoRootsCountUpToTheirOwnRoot) {
  // a.txt and c.txt belong to /n/outer and b.txt to /n/outer/inner, so outer counts two files
  // while inner counts all three; both report /n/outer as their source root.
  add_row("/n/outer/inner/a.txt", 300, std::nullopt, 1, "/n/outer");
  add_row("/n/outer/inner/b.txt", 200, std::nullopt, 1, "/n/outer/inner");
  add_row("/n/outer/inner/c.txt", 100, std::nullopt, 1, "/n/outer");
  const std::pair<const char*, int64_t> cases[] = {{"outer", 2}, {"inner", 3}};
  for (const auto& [word, count] : cases) {
    auto found = folder_search::find_folders(db_, keywords(word));
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found->size(), 1u) << word;
    EXPECT_EQ(found->front().file_count, count) << word;
    EXPECT_EQ(found->front().source_root, "/n/outer") << word;
  }
}

// Unlike the file search, a folder filter here keeps the folder itself as well as what lies below
// it, and "/" applies no filter; today drops the file dated 1,000 and the one with no times.
TEST_F(FolderSearchTest, FolderAndWindowFilters) {
  const int64_t now = now_ts();
  add_row("/r/Projects/alpha/a.txt", now - 10, std::nullopt, 1, "/r");
  add_row("/r/Projects2/alpha/b.txt", 1'000, std::nullopt, 1, "/r");
  add_row("/r/Other/projects-alpha/c.txt", std::nullopt, std::nullopt, 1, "/r");
  struct Case {
    const char* what;
    SearchRequest request;
    Strings found;
  };
  const Case cases[] = {
      {"folder keeps itself and below",
       {.keywords = "projects", .folder_path = "/r/Projects/"},
       {"/r/Projects"}},
      {"folder below", {.keywords = "alpha", .folder_path = "/r/Projects"}, {"/r/Projects/alpha"}},
      {"slash is no folder",
       {.keywords = "alpha", .folder_path = "/"},
       {"/r/Projects/alpha", "/r/Projects2/alpha", "/r/Other/projects-alpha"}},
      {"today drops old and timeless",
       {.keywords = "alpha", .rough_time = "today"},
       {"/r/Projects/alpha"}},
      {"bounds are inclusive",
       {.keywords = "alpha", .date_from = 1'000, .date_to = 1'000},
       {"/r/Projects2/alpha"}},
      {"description adds words only",
       {.keywords = "alpha", .description = "projects spreadsheet from last week"},
       {}},
      {"extensions play no part",
       {.keywords = "projects", .extensions = Strings{"pdf"}, .extension = "doc"},
       {"/r/Projects", "/r/Projects2", "/r/Other/projects-alpha"}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_paths(c.request), c.found) << c.what;

  // The description alone supplies tax and spreadsheet, and the folder is found though its only
  // file is dated 1,000 and its name lacks from, last and week: here the description gives words
  // but no time window.
  add_row("/r/Tax Spreadsheet/old.txt", 1'000, std::nullopt, 1, "/r");
  EXPECT_EQ(find_paths({.description = "tax spreadsheet from last week"}),
            Strings{"/r/Tax Spreadsheet"});
}

TEST_F(FolderSearchTest, LimitsClampIntoOneToTwoHundred) {
  ASSERT_TRUE(db_.exec("BEGIN").ok());
  // 250 folders proj0 to proj249 each start with proj at the same depth, so only their times, 100
  // to 349, order them.
  for (int i = 0; i < 250; ++i) {
    add_row("/r/proj" + std::to_string(i) + "/f.txt", 100 + i, std::nullopt, 1, "/r");
  }
  ASSERT_TRUE(db_.exec("COMMIT").ok());
  // No limit gives 30, anything below 1 gives 1 and anything above 200 gives 200, the 64-bit
  // extremes included.
  const std::pair<std::optional<int64_t>, size_t> cases[] = {
      {std::nullopt, 30}, {0, 1}, {-3, 1}, {1'000, 200}, {INT64_MAX, 200}, {INT64_MIN, 1}, {7, 7},
  };
  for (const auto& [limit, count] : cases) {
    SearchRequest r{.keywords = "proj", .limit = limit};
    EXPECT_EQ(find(r).size(), count) << "limit " << limit.value_or(-1);
  }
  // Same name rank and depth: newest first.
  EXPECT_EQ(find({.keywords = "proj", .limit = 2})[0].path, "/r/proj249");
}

}  // namespace
}  // namespace pindor
