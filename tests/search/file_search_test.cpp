/*
 * Tests file search in two layers: the pure helpers that build the full-text match, the extension
 * filter and the folder filter, then search_files_in run against the fixture's index. The
 * FileSearchTest helpers send a request through search_files_in on db_, turn an error into a test
 * failure and reduce the answer to paths, and fill_rows bulk-inserts dated rows. Tables of cases
 * pin each rule down at its edges. Several tests rebuild the expected order from
 * load_kept_search_candidates, so search results must agree with that candidate order.
 */
#include "search/file_search.h"

#include <gtest/gtest.h>

#include "core/now.h"
#include "search/search_terms.h"
#include "search_fixture.h"

namespace pindor {
namespace {

using testing::IndexFixture;
using Strings = std::vector<std::string>;

class FileSearchTest : public IndexFixture {
 protected:
  // Reports a failed search as a test failure and then answers an empty list, so the caller's
  // comparison still runs and shows what was expected.
  Strings search(const SearchRequest& request) {
    auto r = search_files_in(db_, request);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? paths(*r) : Strings{};
  }
  static SearchRequest keywords(const std::string& k) {
    SearchRequest r;
    r.keywords = k;
    return r;
  }
  // Adds rows prefix0.txt, prefix1.txt, … with modified times first_mtime, first_mtime + 1, …, so
  // the last row is the newest; one transaction lets thousands of inserts commit once, and an
  // ASSERT failure here leaves only this helper, not the calling test.
  void fill_rows(int count, const std::string& prefix, int64_t first_mtime) {
    ASSERT_TRUE(db_.exec("BEGIN").ok());
    for (int i = 0; i < count; ++i) {
      add_row(prefix + std::to_string(i) + ".txt", first_mtime + i);
    }
    ASSERT_TRUE(db_.exec("COMMIT").ok());
  }
};

// Kept terms arrive lower-cased, are wrapped in double quotes with inner quotes doubled, and are
// joined with AND; terms under three characters, counted as characters rather than bytes, are left
// out, so "Tax q3 2023" loses q3, and no kept term gives an empty match. The last case shows
// merge_terms joining keyword and description words.
TEST(FtsMatchTextTest, OnlyTermsOfThreeCharactersQuoted) {
  const std::pair<Strings, std::string> cases[] = {
      {merge_terms("Tax q3 2023", std::nullopt), R"("tax" AND "2023")"},
      {{"a\"bc"}, R"("a""bc")"},
      {{"ab"}, ""},
      {{}, ""},
      {{"été"}, R"("été")"},  // three characters in five bytes
      {{"日本"}, ""},         // two characters in six bytes
      // Each distinct term once, in first-seen order.
      {{"x", "abc", "abc"}, R"("abc")"},
      {merge_terms("Report REPORT tax report TAX", std::nullopt), R"("report" AND "tax")"},
      {merge_terms("report", "Reports REPORT"), R"("report" AND "reports")"},
  };
  for (const auto& [terms, match] : cases) {
    EXPECT_EQ(fts_match_text(terms), match) << ::testing::PrintToString(terms);
  }
}

// The list comes before the single extension; each entry loses surrounding spaces and every
// leading dot, is lower-cased even beyond ASCII, and is dropped when empty or already seen, so an
// empty list counts as no filter at all.
TEST(ExplicitExtensionsTest, TrimmedUndottedLowerCasedWithoutRepeats) {
  struct Case {
    std::optional<Strings> list;
    std::optional<std::string> one;
    Strings filter;
  };
  const Case cases[] = {
      {Strings{" .PDF", "pdf", ""}, "Docx", {"pdf", "docx"}},
      {Strings{"..tar", " ", "."}, std::nullopt, {"tar"}},
      {std::nullopt, "ÉTÉ", {"été"}},
      {Strings{}, std::nullopt, {}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SearchRequest r;
    r.extensions = c.list;
    r.extension = c.one;
    EXPECT_EQ(explicit_extensions(r), c.filter) << ::testing::PrintToString(c.list);
  }
}

// Case is folded for ASCII letters only, on both sides: PDF matches pdf and docx matches DOCX, but
// ÉTÉ does not match été. An empty filter lets every extension through, while an empty extension
// passes no non-empty filter.
TEST(ExtensionsMatchTest, AsciiCaseOnly) {
  const std::tuple<const char*, Strings, bool> cases[] = {
      {"pdf", {}, true},
      {"PDF", {"pdf"}, true},
      {"pdf", {"pdfx"}, false},
      {"ÉTÉ", {"été"}, false},
      {"été", {"été"}, true},
      {"", {"pdf"}, false},
      {"docx", {"pdf", "DOCX"}, true},
  };
  for (const auto& [ext, filter, match] : cases) {
    EXPECT_EQ(extensions_match(ext, filter), match)
        << ext << " " << ::testing::PrintToString(filter);
  }
}

// Surrounding spaces and trailing slashes go; a folder left empty, such as "/" or "///", becomes
// no folder, which means no filter rather than the root.
TEST(NormalizeOptionalFolderTest, TrimsAndDropsTrailingSlashes) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"  /Users/me/Docs/ ", "/Users/me/Docs"},
      {"/", std::nullopt},
      {"   ", std::nullopt},
      {"///", std::nullopt},
      {"/a//", "/a"},
      // "\" is an ordinary character of a Linux file name, so a trailing one stays.
      {"/r/dir\\", "/r/dir\\"},
      {"/r/dir\\/", "/r/dir\\"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normalize_optional_folder(in), out) << in.value_or("<none>");
  }
}

// A path matches when it starts with the folder and the next character is a slash, so Docs2 and
// the folder's own path do not match; a missing or empty folder matches every path.
TEST(FolderMatchesTest, ComponentPrefixOnSlashesOnly) {
  const std::tuple<const char*, std::optional<std::string>, bool> cases[] = {
      {"/Users/me/Docs/a.txt", "/Users/me/Docs", true},
      {"/Users/me/Docs/sub/deep/b.txt", "/Users/me/Docs", true},
      {"/Users/me/Docs2/a.txt", "/Users/me/Docs", false},
      {"/Users/me/Docs", "/Users/me/Docs", false},
      {"/Users/me/Docs/a.txt", "/Users/me/Docs///", true},
      {"/Users/me/Docs/a.txt", std::nullopt, true},
      {"/a.txt", "", true},
      {"relative.txt", "/x", false},
  };
  for (const auto& [path, folder, match] : cases) {
    FileRecord f;
    f.path = path;
    EXPECT_EQ(folder_matches(f, folder), match) << path << " in " << folder.value_or("<none>");
  }
}

// Only '/' splits components: /r/a does not hold /r/a\b/x.txt, and a folder ending in a backslash
// holds only paths that continue with that backslash and then a slash.
TEST(FolderMatchesTest, BackslashIsNoSeparator) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/r/a\\b/x.txt", "/r/a", false}, {"/r/a\\b/x.txt", "/r/a\\b", true},
      {"/r/a/x.txt", "/r/a\\", false},  {"/r/a\\/x.txt", "/r/a\\", true},
      {"/r/a\\x.txt", "/r/a", false},
  };
  for (const auto& [path, folder, match] : cases) {
    FileRecord f;
    f.path = path;
    EXPECT_EQ(folder_matches(f, std::string(folder)), match) << path << " in " << folder;
  }
}

// With 600 rows both ends of the range are reachable: no limit gives 100, anything below 1 gives 1
// and anything above 500 gives 500, with INT64_MIN and INT64_MAX clamped the same way.
TEST_F(FileSearchTest, LimitsClampIntoOneToFiveHundred) {
  fill_rows(600, "/r/file", 1'000);
  const std::pair<std::optional<int64_t>, size_t> cases[] = {
      {std::nullopt, 100}, {0, 1},         {-5, 1},          {3, 3},
      {10'000, 500},       {INT64_MIN, 1}, {INT64_MAX, 500}, {500, 500},
  };
  for (const auto& [limit, count] : cases) {
    SearchRequest r;
    r.limit = limit;
    EXPECT_EQ(search(r).size(), count) << "limit " << limit.value_or(-1);
  }
}

// With no terms, files come newest modified first; a row without a modified time sorts as 0
// whatever else it holds, so created-only.txt, created at 2,000,000,000, still follows old.txt at
// 100.
TEST_F(FileSearchTest, EmptyRequestOrdersByModifiedTimeWithMissingAsZero) {
  add_row("/r/old.txt", 100);
  add_row("/r/created-only.txt", std::nullopt, 2'000'000'000);
  add_row("/r/new.txt", 300);
  add_row("/r/none.txt", std::nullopt, std::nullopt, 5);
  EXPECT_EQ(search({}),
            (Strings{"/r/new.txt", "/r/old.txt", "/r/created-only.txt", "/r/none.txt"}));
}

// Per term, a name equal to it scores 100, a name holding it 40 and only the path holding it 15,
// ignoring case; results need every term and come in score order: Report 100, Ü3 report.pdf 40,
// then summary.pdf 15 through its reports folder.
TEST_F(FileSearchTest, ScoresNameEqualNameContainsPathContains) {
  const std::string summary = add_file("reports/summary.pdf", 1'000);
  const std::string q3 = add_file("misc/Ü3 report.pdf", 900);
  const std::string exact = add_file("misc/Report", 800);
  add_file("misc/unrelated.txt", 5'000);
  EXPECT_EQ(search(keywords("report")), (Strings{exact, q3, summary}));

  // A repeated term doubles its share: 2 × 15 = 30 still loses to 40 + 0.
  const std::string both = add_file("reports/ü3 notes.txt", 2'000);
  // (A non-ASCII short term, since the temp folder's random name may hold any ASCII pair.)
  EXPECT_EQ(search(keywords("report ü3")), (Strings{q3, both}));
  // For "report ü3", Ü3 report.pdf scores 40 + 40 = 80 and ü3 notes.txt 15 + 40 = 55, while files
  // lacking ü3 are not found; score_file counts a repeated term again, giving 80 and 30 here.
  EXPECT_EQ(score_file(*record(q3), {"report", "report"}), 80);
  EXPECT_EQ(score_file(*record(summary), {"report", "report"}), 30);
  EXPECT_EQ(score_file(*record(exact), {"report"}), 100);
}

// A word repeated 10,000 times once ran for minutes and took gigabytes: every repeat went into
// the full-text match and every in-memory test. It answers the same files in the same order
// as the word given once, and its match names the word once.
TEST_F(FileSearchTest, QueryOfRepeatedWordsAnswersLikeTheWordOnce) {
  const std::string summary = add_file("reports/summary.pdf", 1'000);
  const std::string q3 = add_file("misc/Ü3 report.pdf", 900);
  const std::string exact = add_file("misc/Report", 800);
  const std::string newer = add_file("misc/report notes.txt", 950);
  add_file("misc/unrelated.txt", 5'000);
  std::string repeated;
  // The words alternate in case, so they must fold into one term before the match is built.
  for (int i = 0; i < 10'000; ++i) repeated += i % 2 ? "report " : "REPORT ";
  EXPECT_EQ(fts_match_text(merge_terms(repeated, std::nullopt)), R"("report")");
  const Strings once = search(keywords("report"));
  // report notes.txt at 950 precedes Ü3 report.pdf at 900 because equal scores go newest first.
  EXPECT_EQ(once, (Strings{exact, newer, q3, summary}));
  EXPECT_EQ(search(keywords(repeated)), once);
  // merge_terms keeps every repeat, so the score reaches 10,000 × 100; every file's score grows by
  // the same factor, which leaves the order unchanged.
  EXPECT_EQ(score_file(*record(exact), merge_terms(repeated, std::nullopt)), 1'000'000);
}

// Without terms the search stops reading once `limit` dated files are kept; the result
// must equal sorting every candidate, with and without an index on the recency expression.
TEST_F(FileSearchTest, RecencyOnlySearchEqualsTheFullOrdering) {
  ASSERT_TRUE(db_.exec("BEGIN").ok());
  for (int i = 0; i < 300; ++i) {
    // Kind 0 has no modified time, kind 1 a negative one from -50 to -44 that sorts below the
    // missing ones counted as 0, kind 2 exactly 0, and the rest 1,000 to 1,049 with many ties;
    // every fourth row lacks a creation time and odd rows sit under a/.
    const int kind = i % 6;
    const std::optional<int64_t> modified = kind == 0   ? std::nullopt
                                            : kind == 1 ? std::optional<int64_t>(-50 + i % 7)
                                            : kind == 2
                                                ? std::optional<int64_t>(0)
                                                : std::optional<int64_t>(1'000 + (i * 37) % 50);
    const std::optional<int64_t> created =
        i % 4 == 0 ? std::nullopt : std::optional<int64_t>(5'000 - i);
    add_row("/r/" + std::string(i % 2 ? "a/" : "b/") + std::to_string(i) + ".txt", modified,
            created, 100 + i % 13);
  }
  ASSERT_TRUE(db_.exec("COMMIT").ok());
  // The reference order: every candidate without terms, kept by the same folder test,
  // stable-sorted by modified time with missing as 0 and cut to the limit, so ties keep candidate
  // order.
  auto full_order = [&](const SearchRequest& r) {
    auto candidates = load_kept_search_candidates(db_, {});
    EXPECT_TRUE(candidates.ok());
    std::vector<FileRecord> kept;
    for (size_t i = 0; i < candidates->size(); ++i) {
      const FileRecord& f = (*candidates)[i];
      if (folder_matches(f, normalize_optional_folder(r.folder_path))) kept.push_back(f);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const FileRecord& a, const FileRecord& b) {
      return a.modified_at.value_or(0) > b.modified_at.value_or(0);
    });
    kept.resize(std::min<size_t>(kept.size(), static_cast<size_t>(*r.limit)));
    return paths(kept);
  };
  // The first pass runs without an index; the second adds one on the recency expression, which
  // then stays for every later case.
  for (const char* index : {"",
                            "CREATE INDEX recency ON files("
                            "COALESCE(modified_at, created_at, indexed_at) DESC)"}) {
    if (*index) {
      ASSERT_TRUE(db_.exec(index).ok());
    }
    // Limits run from 1 up to every row, with no folder and with /r/a, which holds half the rows.
    for (int64_t limit : {1, 5, 50, 150, 200, 250, 300}) {
      for (const std::optional<std::string>& folder :
           {std::optional<std::string>(), std::optional<std::string>("/r/a")}) {
        SearchRequest r;
        r.limit = limit;
        r.folder_path = folder;
        EXPECT_EQ(search(r), full_order(r))
            << "limit " << limit << " folder " << folder.value_or("<none>") << " index '" << index
            << "'";
      }
    }
  }
}

// Three rows tie at 20; rather than assume their order, the test reads it from the candidates and
// expects it kept between b-plan at 30 and a-plan at 10.
TEST_F(FileSearchTest, EqualScoresComeNewestFirstThenInCandidateOrder) {
  add_row("/r/a-plan.txt", 10);
  add_row("/r/b-plan.txt", 30);
  add_row("/r/c-plan.txt", 20);
  add_row("/r/d-plan.txt", 20);
  add_row("/r/e-plan.txt", 20);
  auto candidates = load_kept_search_candidates(db_, {"plan"});
  ASSERT_TRUE(candidates.ok());
  Strings tied;
  for (size_t i = 0; i < candidates->size(); ++i) {
    if ((*candidates)[i].modified_at == 20) tied.push_back((*candidates)[i].path);
  }
  ASSERT_EQ(tied.size(), 3u);
  EXPECT_EQ(search(keywords("plan")),
            (Strings{"/r/b-plan.txt", tied[0], tied[1], tied[2], "/r/a-plan.txt"}));
}

TEST_F(FileSearchTest, TermsMatchNameAndPathIgnoringCase) {
  // Case folding reaches beyond ASCII: ÜBERSICHT in the name and Ärger in the path both match
  // lower-case terms.
  const std::string upper = add_file("Ärger/ÜBERSICHT.TXT", 100);
  // A short term of letters only the fixture's own names hold: the temp folder's random name
  // could hold any two ASCII letters or digits.
  const std::string tax = add_file("Finance/Tax ü3 2023.xlsx", 200);
  add_file("Finance/Tax 2023.xlsx", 300);
  EXPECT_EQ(search(keywords("übersicht")), Strings{upper});
  EXPECT_EQ(search(keywords("ärger")), Strings{upper});
  // 'ü3' takes no part in the full-text match but is still required.
  EXPECT_EQ(search(keywords("Tax Ü3 2023")), Strings{tax});
  EXPECT_EQ(search(keywords("nothing-like-this")), Strings{});
}

// A short term alone only sees the newest candidates; the one file holding ab, dated 1, lies
// behind 20,000 newer rows and stays unfound even at the largest limit, while the longer term
// ab.txt finds it.
TEST_F(FileSearchTest, ShortTermsOnlySeeTheNewestCandidates) {
  add_row("/r/ab.txt", 1);
  fill_rows(20'000, "/r/newer", 1'000);
  SearchRequest r = keywords("ab");
  r.limit = 500;
  EXPECT_EQ(search(r), Strings{});
  EXPECT_EQ(search(keywords("ab.txt")), Strings{"/r/ab.txt"});
}

TEST_F(FileSearchTest, ExplicitExtensionsWinOverInferredOnes) {
  // Explicit extensions pdf and docx are compared ignoring ASCII case, so only budget.PDF passes.
  const std::string pdf = add_file("spreadsheets/budget.PDF", 100);
  const std::string xlsx = add_file("spreadsheets/budget.xlsx", 200);
  const std::string csv = add_file("spreadsheets/budget.csv", 300);
  const std::string txt = add_file("spreadsheets/budget.txt", 400);
  SearchRequest r;
  r.extensions = Strings{" .PDF", "pdf", ""};
  r.extension = "Docx";
  EXPECT_EQ(search(r), Strings{pdf});

  // An empty extensions list counts as none given, so the word spreadsheet brings inferred
  // extensions that take csv and xlsx, newest first, but not pdf or txt.
  SearchRequest inferred;
  inferred.description = "spreadsheet";
  inferred.extensions = Strings{};
  EXPECT_EQ(search(inferred), (Strings{csv, xlsx}));
  // An explicit extension leaves the inferred ones out, while the description's words stay
  // terms: the text file outside the spreadsheets folder is not found.
  add_file("other/notes.txt", 500);
  inferred.extension = "TXT";
  EXPECT_EQ(search(inferred), Strings{txt});
}

// The filter keeps files strictly below the folder: the row at the folder's own path is left out,
// and "/" or blanks apply no filter.
TEST_F(FileSearchTest, FolderFilterKeepsTheFolderAndItsSubfolders) {
  const std::string direct = add_file("Docs/a.txt", 100);
  const std::string deep = add_file("Docs/sub/b.txt", 200);
  const std::string sibling = add_file("Docs2/a.txt", 300);
  const std::string itself = dir_.path().string() + "/Docs";
  add_row(itself, 50);
  // a\b is one folder name, so it lies neither under base/a nor holds that folder's files.
  const std::string slashed = add_file("a\\b/x.txt", 60);
  const std::string parent = add_file("a/y.txt", 70);
  const std::string base = dir_.path().string();
  // Unfiltered results run by modified time: 300, 200, 100, 70, 60, 50.
  const std::pair<std::string, Strings> cases[] = {
      {"  " + base + "/Docs/ ", {deep, direct}},
      {"/", {sibling, deep, direct, parent, slashed, itself}},
      {"   ", {sibling, deep, direct, parent, slashed, itself}},
      {base + "/a", {parent}},
      {base + "/a\\b", {slashed}},
  };
  for (const auto& [folder, expected] : cases) {
    SearchRequest r;
    r.folder_path = folder;
    EXPECT_EQ(search(r), expected) << "folder_path '" << folder << "'";
  }
}

TEST_F(FileSearchTest, WindowsFromRoughTimesAndExplicitBounds) {
  // Times sit around now_ts so the rough windows today and last week have files on each side.
  const int64_t now = now_ts();
  add_row("/r/today-file.txt", now - 1);
  add_row("/r/week-old.txt", now - 3 * kSecondsPerDay);
  add_row("/r/ancient.txt", 1'000);
  add_row("/r/timeless.txt", std::nullopt, std::nullopt, now);
  add_row("/r/created.txt", std::nullopt, now - 2 * kSecondsPerDay);
  struct Case {
    const char* what;
    SearchRequest request;
    Strings expected;
  };
  auto req = [](std::optional<std::string> rough, std::optional<std::string> description,
                std::optional<int64_t> from, std::optional<int64_t> to) {
    SearchRequest r;
    r.rough_time = rough;
    r.description = description;
    r.date_from = from;
    r.date_to = to;
    return r;
  };
  // The two without a modified time count as 0 and keep their candidate order: the index
  // time of the timeless one is newer than the creation time of the other.
  const Strings everything = {"/r/today-file.txt", "/r/week-old.txt", "/r/ancient.txt",
                              "/r/timeless.txt", "/r/created.txt"};
  // The window reads the modified time, or the creation time when that is missing, but not the
  // fourth add_row value: created.txt falls in last week and timeless.txt does not. A blank rough
  // time takes precedence over the description, an explicit bound over a rough time, and both
  // bounds include their ends.
  const Case cases[] = {
      {"no window", req(std::nullopt, std::nullopt, std::nullopt, std::nullopt), everything},
      {"last week",
       req("last week", std::nullopt, std::nullopt, std::nullopt),
       {"/r/today-file.txt", "/r/week-old.txt", "/r/created.txt"}},
      {"described",
       req(std::nullopt, "saved this week", std::nullopt, std::nullopt),
       {"/r/today-file.txt", "/r/week-old.txt", "/r/created.txt"}},
      {"blank rough time beats description", req("", "yesterday", std::nullopt, std::nullopt),
       everything},
      {"explicit from beats today",
       req("today", std::nullopt, 500, std::nullopt),
       {"/r/today-file.txt", "/r/week-old.txt", "/r/ancient.txt", "/r/created.txt"}},
      {"inclusive to", req(std::nullopt, std::nullopt, std::nullopt, 1'000), {"/r/ancient.txt"}},
      {"inclusive from", req(std::nullopt, std::nullopt, 1'000, 1'000), {"/r/ancient.txt"}},
      {"from after to", req(std::nullopt, std::nullopt, 2'000, 1'000), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.request), c.expected) << c.what;
}

// A NUL inside a term reached the full-text engine, which reads it as the end of its query
// text and failed with "unterminated string". No stored path holds a NUL, so such a query
// answers no files, and the index is not asked: a connection without tables answers too.
TEST_F(FileSearchTest, TermHoldingANulAnswersNothingInsteadOfAnIndexError) {
  // Each case runs twice: on the fixture it must find nothing, and on a connection without tables
  // it must still succeed, which shows the index is not queried, since an ordinary query there
  // fails as DatabaseErrorIsPassedOn shows.
  add_file("rep/report.txt", 100);
  add_file("rep ort.txt", 200);
  testing::TempDir other;
  auto bare = open_connection(other / "no-tables.sqlite");
  ASSERT_TRUE(bare.ok());
  using namespace std::string_literals;
  const struct {
    const char* what;
    SearchRequest request;
  } cases[] = {
      {"one term", keywords("rep\0ort"s)},
      {"beside a term that matches", keywords("report rep\0ort"s)},
      {"a short term", keywords("r\0t"s)},
      {"in the description", SearchRequest{.description = "rep\0ort"s}},
      // An extension filter and a window take the single statement instead.
      {"with an extension", SearchRequest{.keywords = "rep\0ort"s, .extension = "txt"}},
      {"with a window", SearchRequest{.keywords = "rep\0ort"s, .date_from = 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(search(c.request), Strings{}) << c.what;
    auto unasked = search_files_in(*bare, c.request);
    ASSERT_TRUE(unasked.ok()) << c.what << ": " << unasked.error();
    EXPECT_TRUE(unasked->empty()) << c.what;
  }
  // Loading candidates for a NUL term also answers empty without reading the tables.
  auto candidates = load_kept_search_candidates(*bare, {"rep\0ort"s});
  ASSERT_TRUE(candidates.ok()) << candidates.error();
  EXPECT_TRUE(candidates->empty());
  // NULs at a word's ends are trimmed like other punctuation: only NULs is no term at all, and
  // "report\0" is "report".
  EXPECT_EQ(search(keywords("\0\0"s)).size(), 2u);
  // The trailing NUL is trimmed, leaving report, which rep ort.txt does not hold.
  EXPECT_EQ(search(keywords("report\0"s)), Strings{dir_.path().string() + "/rep/report.txt"});
}

// Without a files table the search fails, and the engine's message is kept in the error the caller
// gets.
TEST_F(FileSearchTest, DatabaseErrorIsPassedOn) {
  testing::TempDir other;
  auto bare = open_connection(other / "empty.sqlite");
  ASSERT_TRUE(bare.ok());
  auto r = search_files_in(*bare, keywords("report"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("no such table"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace pindor
