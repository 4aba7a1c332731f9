/*
 * Tests the clean-up rules that turn indexed file rows into suggestions. It covers the name key
 * that groups related files, title casing, the shared parent folder, and the revision, stale and
 * large-file rules run on hand-built records. It also covers cleanup_suggestions, which reads the
 * index through the fixture's shared connection. Fixture tests seed rows with add_row or with raw
 * SQL under a guard, then compare the ids of the returned suggestions in order. The last tests
 * check that rows of folders that are no longer scan roots stay out at every step of their
 * removal, and check the JSON round trip of a suggestion in object and array form.
 */
#include "organize/cleanup_rules.h"

#include <gtest/gtest.h>

#include "core/now.h"
#include "index/removed_root_rows.h"
#include "organize/cleanup_suggestion.h"
#include "organize_fixture.h"

namespace pindor {
namespace {

using testing::OrganizeFixture;

// Builds a record that is not in any database. name is the text after the last '/'; for a path
// with no '/', rfind gives npos, npos + 1 wraps to 0, and the whole path becomes the name.
// source_root is always "/".
FileRecord rec(const std::string& path, std::optional<int64_t> modified, int64_t size = 1,
               std::optional<int64_t> created = std::nullopt) {
  FileRecord r;
  // The counter is static, so it lives across calls and tests: each record gets a new id, and no
  // two records share one.
  static int64_t next_id = 1;
  r.id = next_id++;
  r.path = path;
  r.name = path.substr(path.rfind('/') + 1);
  r.size_bytes = size;
  r.modified_at = modified;
  r.created_at = created;
  r.source_root = "/";
  return r;
}

// The expected keys show the rule: the text is lowered, separators become spaces, and the last
// extension and a leading dot are dropped. Copy markers such as "(copy)", "(1)" and "final" go,
// and so do tokens made only of ASCII digits. Tokens that mix in letters, such as "v2" or "q3",
// stay. At most five words are kept.
TEST(RevisionGroupKey, NamesGiveTheirKeys) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"budget-report (copy).xlsx", "budget report"},
      {"Budget_Report_2024.xlsx", "budget report"},
      {"Budget Report v2 FINAL.xlsx", "budget report v2"},
      {"report_v1.docx", "report v1"},
      {"Report (1).docx", "report"},
      {"Report final.docx", "report"},
      {"IMG_0042.JPG", "img"},
      {"Q3.pdf", "q3"},
      {"日記.txt", "日記"},
      {"Screenshot 2024-05-01 at 10.15.22.png", "screenshot at"},
      {"one two three four five six.txt", "one two three four five"},
      {".bashrc", "bashrc"},
      {"archive.tar.gz", "archive tar"},
      {"ΣΟΦΟΣ.txt", "σοφος"},          // the final capital sigma lowers to the final form
      {"rapport ٣.txt", "rapport ٣"},  // Arabic-Indic digits are not ASCII digits
      {"", ""},
      {"..", ""},
  };
  for (const auto& c : cases) {
    // Streaming the name makes a failure show which case broke.
    EXPECT_EQ(revision_group_key(c.name), c.key) << c.name;
  }
}

TEST(TitleCaseWords, UpperCasesEachWordsFirstCharacter) {
  EXPECT_EQ(title_case_words("budget report"), "Budget Report");
  // "ß" upper-cases to the two letters "SS". Leading spaces are dropped and runs of spaces become
  // one.
  EXPECT_EQ(title_case_words("  ßig   éclair x"), "SSig Éclair X");
  EXPECT_EQ(title_case_words(""), "");
}

TEST(CommonParentFolder, SameParentOrNone) {
  // A folder comes back only when every record shares it. A file at the top gives "/", and an
  // empty list gives none.
  EXPECT_EQ(common_parent_folder({rec("/a/x.txt", 1), rec("/a/y.txt", 1)}), "/a");
  EXPECT_EQ(common_parent_folder({rec("/a/x.txt", 1), rec("/b/x.txt", 1)}), std::nullopt);
  EXPECT_EQ(common_parent_folder({rec("/x.txt", 1)}), "/");
  EXPECT_EQ(common_parent_folder({}), std::nullopt);
}

// The nine "zeta plan N" names all key to "zeta plan" because the digit token is dropped. That
// makes it the largest group, so it ranks first and is cut to its six newest files, modified 8
// down to 3. "lonely name" has no partner and makes no group, so three groups remain.
TEST(RevisionGroups, GroupsSortedBySizeThenKeyAndCutToSixNewest) {
  std::vector<FileRecord> files;
  // The modified time is i, so "zeta plan 8.txt" is the newest and becomes both the first file and
  // the suggested name.
  for (int i = 0; i < 9; ++i) files.push_back(rec("/n/zeta plan " + std::to_string(i) + ".txt", i));
  files.push_back(rec("/a/beta plan.txt", 5));
  files.push_back(rec("/a/beta plan (1).txt", 6));
  files.push_back(rec("/a/beta plan copy.txt", std::nullopt));
  files.push_back(rec("/a/alpha plan.txt", 1));
  files.push_back(rec("/b/alpha plan (2).txt", 3));
  files.push_back(rec("/b/alpha_plan.txt", 2));
  files.push_back(rec("/c/lonely name.txt", 2));
  auto groups = revision_group_suggestions(files);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].id, "revision-zeta plan");
  ASSERT_EQ(groups[0].files.size(), 6u);
  EXPECT_EQ(groups[0].files[0].name, "zeta plan 8.txt");
  EXPECT_EQ(groups[0].suggested_name, "zeta plan 8.txt");
  EXPECT_EQ(groups[0].suggested_folder, "/n");
  EXPECT_EQ(groups[0].title, "Review related files for \"Zeta Plan\"");
  EXPECT_EQ(groups[0].action, "move");
  EXPECT_EQ(groups[0].kind, "Similar files");
  // Two groups of three tie and stand in key order; the newest first, no time last.
  EXPECT_EQ(groups[1].id, "revision-alpha plan");
  EXPECT_EQ(groups[1].files[0].path, "/b/alpha plan (2).txt");
  // The alpha files lie in both /a and /b, so no single folder is proposed.
  EXPECT_EQ(groups[1].suggested_folder, std::nullopt);
  EXPECT_EQ(groups[2].id, "revision-beta plan");
  // The copy with no modified time sorts after the dated ones.
  EXPECT_EQ(groups[2].files[2].path, "/a/beta plan copy.txt");
}

// cutoff is now minus kStaleAgeSeconds. A file modified exactly at the cutoff is not stale, and
// one second earlier is. The file with only a creation time before the cutoff counts as stale and
// is listed first, ahead of the undated one.
TEST(StaleFiles, CutoffIsStrictAndUndatedFilesComeFirst) {
  const int64_t now = 1'800'000'000;
  const int64_t cutoff = now - kStaleAgeSeconds;
  auto none = rec("/s/undated.txt", std::nullopt);
  auto created_only = rec("/t/created.txt", std::nullopt, 1, cutoff - 100);
  auto at_cutoff = rec("/s/at.txt", cutoff);
  auto before = rec("/s/before.txt", cutoff - 1);
  auto s = stale_file_suggestions({at_cutoff, before, created_only, none}, now);
  ASSERT_TRUE(s);
  EXPECT_EQ(testing::paths_of(s->files),
            (std::vector<std::string>{"/t/created.txt", "/s/undated.txt", "/s/before.txt"}));
  // The suggested folder is that of the first listed file, even though the others lie in /s.
  EXPECT_EQ(s->suggested_folder, "/t");
  EXPECT_EQ(s->action, "stash");
  // The file at the cutoff alone gives no suggestion at all.
  EXPECT_FALSE(stale_file_suggestions({at_cutoff}, now));
}

// kLargeFileBytes itself qualifies and one byte less does not. The largest file comes first, and a
// and b, of equal size, follow in path order. Files in /l and /m give no suggested folder.
TEST(LargeFiles, ThresholdAndOrder) {
  auto small = rec("/l/small", 1, kLargeFileBytes - 1);
  auto a = rec("/l/a", 1, kLargeFileBytes);
  auto b = rec("/m/b", 1, kLargeFileBytes);
  auto c = rec("/l/c", 1, kLargeFileBytes * 3);
  auto s = large_file_suggestions({small, a, b, c});
  ASSERT_TRUE(s);
  EXPECT_EQ(testing::paths_of(s->files), (std::vector<std::string>{"/l/c", "/l/a", "/m/b"}));
  EXPECT_EQ(s->suggested_folder, std::nullopt);
  EXPECT_FALSE(large_file_suggestions({small}));
}

// add_row records its rows under "/", so this root must be a scan root for reads to show them.
class CleanupSuggestionsTest : public OrganizeFixture {
 protected:
  // The rows of chosen values are recorded under "/".
  void SetUp() override {
    OrganizeFixture::SetUp();
    add_scan_root("/");
  }
};

TEST_F(CleanupSuggestionsTest, EmptyIndexGivesNothing) {
  // An index with no rows still succeeds and gives an empty list.
  auto r = cleanup_suggestions(*shared_, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->empty());
}

// The index holds five two-file revision groups, one stale file and one large file. The expected
// ids give the order of kinds: revision groups by key, then stale, then large. A limit of 0 or a
// negative limit still yields one suggestion, and 6 cuts off the large-file one.
TEST_F(CleanupSuggestionsTest, LimitsAndOrderOfKinds) {
  const int64_t now = now_ts();
  // Five revision groups of recent files, one old file, one large file.
  for (const char* key : {"alpha", "bravo", "charlie", "delta", "echo"}) {
    add_row(std::string("/d/") + key + " notes.txt", now);
    add_row(std::string("/d/") + key + " notes (1).txt", now);
  }
  // Modified five seconds after the epoch, so far past any stale cutoff. It has no partner name,
  // so it forms no revision group.
  add_row("/d/ancient.txt", 5);
  // Exactly at the threshold, and modified now, so it is large but not stale.
  add_row("/d/huge.iso", now, kLargeFileBytes);
  const struct {
    std::optional<int64_t> limit;
    std::vector<std::string> ids;
  } cases[] = {
      {std::nullopt,
       {"revision-alpha notes", "revision-bravo notes", "revision-charlie notes",
        "revision-delta notes", "revision-echo notes", "stale-files", "large-files"}},
      {0, {"revision-alpha notes"}},
      {-5, {"revision-alpha notes"}},
      {2, {"revision-alpha notes", "revision-bravo notes"}},
      {6,
       {"revision-alpha notes", "revision-bravo notes", "revision-charlie notes",
        "revision-delta notes", "revision-echo notes", "stale-files"}},
  };
  for (const auto& c : cases) {
    auto r = cleanup_suggestions(*shared_, c.limit);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> ids;
    for (const auto& s : *r) ids.push_back(s.id);
    EXPECT_EQ(ids, c.ids) << "limit " << (c.limit ? std::to_string(*c.limit) : "none");
  }
}

TEST_F(CleanupSuggestionsTest, OnlyTheNewestTwentyThousandAreCandidates) {
  {
    auto g = guard();
    // The recursive CTE counts i from 0 to 19999, inserting 20000 rows in one statement. Their
    // modified times run from 1000 to 20999, so /bulk/f19999 is the newest.
    ASSERT_TRUE(g->exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                        "19999) INSERT INTO files (path, name, extension, size_bytes, "
                        "modified_at, indexed_at, source_root, search_tokens) SELECT '/bulk/f' "
                        "|| i, 'f' || i, '', 1, 1000 + i, 1, '/', '' FROM n")
                    .ok());
  }
  // The oldest rows by time, though indexed last: a group that falls outside the list.
  add_row("/old/ledger.txt", 1);
  add_row("/old/ledger (1).txt", std::nullopt, 1, std::nullopt, 2);
  {
    auto g = guard();
    // load_candidate_files gives kCandidateFileLimit rows, newest first. The two ledger rows, the
    // oldest by time or undated, fall past the cut.
    auto candidates = load_candidate_files(*g);
    ASSERT_TRUE(candidates.ok()) << candidates.error();
    ASSERT_EQ(candidates->size(), static_cast<size_t>(kCandidateFileLimit));
    EXPECT_EQ(candidates->front().path, "/bulk/f19999");
  }
  // A limit of 30 is above the number of suggestions this data can make, so a ledger group would
  // show if it were formed.
  auto r = cleanup_suggestions(*shared_, 30);
  ASSERT_TRUE(r.ok());
  for (const auto& s : *r) EXPECT_NE(s.id, "revision-ledger");
}

TEST_F(CleanupSuggestionsTest, DatabaseErrorIsTheMessage) {
  {
    auto g = guard();
    ASSERT_TRUE(g->exec("DROP TABLE files").ok());
  }
  auto r = cleanup_suggestions(*shared_, std::nullopt);
  ASSERT_FALSE(r.ok());
  // The database's own message is returned as the error text.
  EXPECT_NE(r.error().find("no such table: files"), std::string::npos) << r.error();
}

using RemovedRootCleanupTest = OrganizeFixture;

// The rows left of folders that are no longer scan roots (their removal still under way in the
// window, or cut short when it quit or was killed) were candidates of every rule: the Clean-up
// page proposed moving, or stashing, files of folders the user had stopped indexing. Only the
// rows that reads show are candidates now, those a remaining root records under that root, and
// the proposals at any point of the removal are those made once it has ended.
TEST_F(RemovedRootCleanupTest, RowsLeftOfRemovedRootsAreNotProposedByAnyRule) {
  // The helper's rows are split between the live root and four folders that are no longer roots.
  // Only rows.live is made a scan root.
  testing::RowsOfRemovedRoots rows;
  {
    auto g = guard();
    rows = testing::add_rows_of_removed_roots(*g, dir_.path(), now_ts());
  }
  add_scan_root(rows.live);
  auto during = cleanup_suggestions(*shared_, 30);
  ASSERT_TRUE(during.ok()) << during.error();
  auto at = [&](const std::string& relative) { return rows.live + "/" + relative; };
  const struct {
    const char* id;
    std::vector<std::string> paths;
  } expected[] = {
      {"revision-site plan", {at("site plan.pdf"), at("plain/gone/site plan (1).pdf")}},
      {"stale-files", {at("ledger.txt"), at("plain/gone/minutes.txt")}},
      {"large-files", {at("plain/gone/big copy.iso"), at("big.iso")}},
  };
  // The actual suggestions are dumped as JSON when the count differs, to show what was proposed.
  OrderedJson shown = OrderedJson::array();
  for (const auto& s : *during) shown.push_back(to_json(s));
  ASSERT_EQ(during->size(), std::size(expected)) << shown.dump(2);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const CleanupSuggestion& s = (*during)[i];
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(s.id, expected[i].id);
    EXPECT_EQ(testing::paths_of(s.files), expected[i].paths);
    // Files whose paths lie in the removed subfolders under rows.live are still reported with
    // rows.live as their root.
    for (const auto& f : s.files) EXPECT_EQ(f.source_root, rows.live) << f.path;
  }

  // The removal, a folder at a time: every state on the way proposes the same.
  std::vector<std::string> removed;
  {
    auto g = guard();
    auto roots = removed_roots_with_rows(*g);
    ASSERT_TRUE(roots.ok()) << roots.error();
    removed = std::move(*roots);
  }
  ASSERT_EQ(removed.size(), 4u);
  for (const auto& root : removed) {
    {
      auto g = guard();
      // Each removal runs to kDone before the suggestions are read again.
      RemovedRootRows removal(*g, {}, {});
      ASSERT_EQ(removal.remove(root), RemovedRootRows::Outcome::kDone) << root;
    }
    auto after = cleanup_suggestions(*shared_, 30);
    ASSERT_TRUE(after.ok()) << after.error();
    // After each removed root, the suggestions must equal the list taken before any removal.
    EXPECT_EQ(*after, *during) << "after removing " << root;
  }
  // Once all four removals end, only the rows the reads already showed are left in the table.
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), static_cast<int64_t>(rows.shown.size()));
}

// to_json writes the nine keys in declared order, with an unset suggested_name as null. The reader
// takes that object back, a positional array of the same nine values, and an object with an
// unknown key and without the optional warning.
TEST(CleanupSuggestionJson, WritesDeclaredKeysAndReadsBothForms) {
  CleanupSuggestion s;
  s.id = "stale-files";
  s.kind = "Stale files";
  s.action = "stash";
  s.title = "Review older files";
  s.reason = "Old.";
  s.warning = "Careful";
  s.files.push_back(rec("/a/b.txt", 7));
  const OrderedJson j = to_json(s);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "kind", "action", "title", "reason", "suggested_name",
                                      "suggested_folder", "warning", "files"}));
  EXPECT_TRUE(j["suggested_name"].is_null());

  auto back = cleanup_suggestion_from_json(Json::parse(j.dump()));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);

  Json array = Json::array();
  // The positional form takes the values in the same key order as the object.
  for (const char* key : {"id", "kind", "action", "title", "reason", "suggested_name",
                          "suggested_folder", "warning", "files"}) {
    array.push_back(Json::parse(j.dump())[key]);
  }
  auto from_array = cleanup_suggestion_from_json(array);
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(*from_array, s);

  Json extra = Json::parse(j.dump());
  extra["unknown"] = 5;
  extra.erase("warning");
  auto lenient = cleanup_suggestion_from_json(extra);
  ASSERT_TRUE(lenient.ok()) << lenient.error();
  EXPECT_EQ(lenient->warning, std::nullopt);
}

// The expected messages cover five cases: a missing required field, an array that is too short, an
// array that is too long, a value that is not a struct, and a wrong type in an optional field.
TEST(CleanupSuggestionJson, Failures) {
  Json base = {{"id", "x"},    {"kind", "k"},   {"action", "move"},
               {"title", "t"}, {"reason", "r"}, {"files", Json::array()}};
  Json missing = base;
  missing.erase("files");
  Json wrong_name = base;
  wrong_name["suggested_name"] = 3;
  const struct {
    Json value;
    const char* message;
  } cases[] = {
      {missing, "missing field `files`"},
      {Json::array({"x", "k", "move"}),
       "invalid length 3, expected struct CleanupSuggestion with 9 elements"},
      {Json(Json::array({"a", "b", "c", "d", "e", nullptr, nullptr, nullptr, Json::array(), 1})),
       "invalid length 10, expected fewer elements in array"},
      {Json("text"), "invalid type: string \"text\", expected struct CleanupSuggestion"},
      {wrong_name, "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = cleanup_suggestion_from_json(c.value);
    ASSERT_FALSE(r.ok()) << c.value.dump();
    EXPECT_EQ(r.error(), c.message) << c.value.dump();
  }
}

}  // namespace
}  // namespace pindor
