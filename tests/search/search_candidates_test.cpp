#include "search/search_candidates.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "search/file_search.h"
#include "search_fixture.h"

namespace pindor {
namespace {

using testing::IndexFixture;
using Ids = std::vector<int64_t>;

class SearchCandidatesTest : public IndexFixture {
 protected:
  // Rows with few distinct recency keys (many ties), some keyed by creation or index time
  // alone, names and folders that hold the word or not, and holes left by deleted rows.
  void fill_varied() {
    ASSERT_TRUE(db_.exec("BEGIN").ok());
    for (int i = 0; i < 400; ++i) {
      const int kind = i % 5;
      const std::optional<int64_t> modified =
          kind == 0 ? std::nullopt : std::optional<int64_t>(1'000 + (i * 7) % 4);
      const std::optional<int64_t> created =
          kind == 0 && i % 2 ? std::optional<int64_t>(1'001 + i % 3) : std::nullopt;
      const std::string folder = i % 3 == 0 ? "/r/Reports/" : "/r/misc/";
      const std::string name = i % 4 == 0 ? "notes" : i % 4 == 1 ? "report" : "Q3 REPORT";
      add_row(folder + name + std::to_string(i) + (i % 2 ? ".txt" : ".pdf"), modified, created,
              1'000 + i % 6);
    }
    ASSERT_TRUE(db_.exec("DELETE FROM files WHERE id % 9 = 4").ok());
    ASSERT_TRUE(db_.exec("COMMIT").ok());
  }

  // Rows that all have a modification time, many of them equal, with names that are a word,
  // hold it, or leave it to a folder of their path.
  void fill_dated(int count) {
    const char* names[] = {"report",
                           "Report",
                           "report.txt",
                           "Q3 report.pdf",
                           "notes.txt",
                           "REPORT",
                           "budget report 2023.xlsx",
                           "report report.doc",
                           "minutes.txt",
                           "Reports.zip"};
    for (int i = 0; i < count; ++i) {
      const std::string folder = i % 4 == 0   ? "/r/Reports/"
                                 : i % 4 == 1 ? "/r/budget/"
                                              : "/r/misc/";
      add_row(folder + std::to_string(i) + "/" + names[i % 10], 1'000 + (i * 7) % 5);
    }
  }

  Ids ids(const std::string& match, int64_t cap, CandidateRoute route) {
    auto r = load_match_candidates(db_, match, cap, route);
    EXPECT_TRUE(r.ok()) << r.error();
    Ids out;
    if (r.ok()) {
      for (const auto& f : *r) out.push_back(f.id);
    }
    return out;
  }

  void expect_every_route_equals_the_statement(
      const std::vector<std::string>& matches = {"\"report\"", "\"reports\"",
                                                 "\"report\" AND \"txt\"", "\"notes\"", "\"zzz\""},
      const std::vector<int64_t>& caps = {1, 2, 7, 40, 99, 150, 300, 1'000}) {
    for (const std::string& match : matches) {
      for (int64_t cap : caps) {
        const Ids expected = ids(match, cap, CandidateRoute::kSingleStatement);
        for (auto route : {CandidateRoute::kCheapest, CandidateRoute::kMatchesFirst,
                           CandidateRoute::kRecencyIndex}) {
          EXPECT_EQ(ids(match, cap, route), expected)
              << match << ", cap " << cap << ", route " << static_cast<int>(route);
        }
      }
    }
  }
};

TEST_F(SearchCandidatesTest, EveryRouteGivesTheStatementsRowsInItsOrder) {
  fill_varied();
  expect_every_route_equals_the_statement();
  // The statement orders equal keys by ascending id.
  const Ids all = ids("\"report\"", 1'000, CandidateRoute::kSingleStatement);
  ASSERT_GT(all.size(), 100u);
  EXPECT_FALSE(std::is_sorted(all.begin(), all.end()));
}

// Rows are read several hundred ids at a time: matches filling a run exactly, one more than a
// run, several runs with holes, all give every row in the statement's order.
TEST_F(SearchCandidatesTest, MatchesSpanningSeveralReadRunsKeepEveryRowInItsOrder) {
  ASSERT_TRUE(db_.exec("BEGIN").ok());
  const std::pair<const char*, int> groups[] = {
      {"alpha", 500}, {"bravo", 501}, {"charlie", 1'000}, {"delta", 1'203}};
  for (const auto& [word, count] : groups) {
    for (int i = 0; i < count; ++i) {
      add_row(fmt::format("/r/misc/{}{}.txt", word, i), 1'000 + i % 13);
    }
  }
  ASSERT_TRUE(db_.exec("DELETE FROM files WHERE name LIKE 'delta%' AND id % 7 = 3").ok());
  ASSERT_TRUE(db_.exec("COMMIT").ok());
  expect_every_route_equals_the_statement(
      {"\"alpha\"", "\"bravo\"", "\"charlie\"", "\"delta\"", "\"txt\""},
      {499, 500, 501, 1'000, 1'001, 5'000});
}

TEST_F(SearchCandidatesTest, WithoutTheRecencyIndexTheSameRows) {
  fill_varied();
  ASSERT_TRUE(db_.exec("DROP INDEX idx_files_recency").ok());
  expect_every_route_equals_the_statement();
}

// File search composed from the single statement and the one-file tests, as a reference for
// the search's own reading and ranking.
std::vector<FileRecord> reference_search(Database& db, const SearchRequest& r) {
  const std::vector<std::string> terms = merge_terms(r.keywords, std::nullopt);
  const auto folder = normalize_optional_folder(r.folder_path);
  auto visible = VisibleRows::read(db);
  EXPECT_TRUE(visible.ok()) << visible.error();
  auto stmt = prepare_candidate_statement(db, fts_match_text(terms), {}, std::nullopt, std::nullopt,
                                          kSearchCandidateCap, *visible);
  EXPECT_TRUE(stmt.ok());
  auto rows = collect_rows(*stmt);
  EXPECT_TRUE(rows.ok());
  std::vector<std::pair<int64_t, FileRecord>> kept;
  for (auto& f : *rows) {
    if (folder_matches(f, folder) && keyword_matches(f, terms)) {
      kept.emplace_back(score_file(f, terms), f);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.modified_at.value_or(0) > b.second.modified_at.value_or(0);
  });
  std::vector<FileRecord> out;
  for (auto& [score, f] : kept) {
    if (static_cast<int64_t>(out.size()) ==
        clamp_limit(r.limit, kDefaultSearchLimit, kMaxSearchLimit)) {
      break;
    }
    out.push_back(f);
  }
  return out;
}

TEST_F(SearchCandidatesTest, FileSearchEqualsItsReferenceComposition) {
  fill_varied();
  add_row("/r/misc/Ünïcode REPORT.txt", 1'002);
  add_row("/r/misc/report", 1'003);
  for (const char* words :
       {"report", "REPORT q3", "rep", "notes txt", "reports pdf", "ünï", "zzz"}) {
    for (const std::optional<std::string>& folder :
         {std::optional<std::string>(), std::optional<std::string>("/r/Reports")}) {
      for (int64_t limit : {1, 7, 100, 500}) {
        SearchRequest r;
        r.keywords = words;
        r.folder_path = folder;
        r.limit = limit;
        auto got = search_files_in(db_, r);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(paths(*got), paths(reference_search(db_, r)))
            << words << ", folder " << folder.value_or("-") << ", limit " << limit;
      }
    }
  }
}

// The search's answer from every candidate read, as the search composes it.
std::vector<std::pair<int64_t, int64_t>> ranked_reference(Database& db, const std::string& words,
                                                          int64_t cap, int64_t limit) {
  const std::vector<std::string> terms = merge_terms(words, std::nullopt);
  auto rows = load_match_candidates(db, fts_match_text(terms), cap);
  EXPECT_TRUE(rows.ok());
  std::vector<std::pair<int64_t, const FileRecord*>> kept;
  for (const auto& f : *rows) {
    if (keyword_matches(f, terms)) kept.emplace_back(score_file(f, terms), &f);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second->modified_at.value_or(0) > b.second->modified_at.value_or(0);
  });
  std::vector<std::pair<int64_t, int64_t>> out;  // (id, score)
  for (const auto& [score, f] : kept) {
    if (static_cast<int64_t>(out.size()) == limit) break;
    out.emplace_back(f->id, score);
  }
  return out;
}

// A search of words alone, for a process that answers one search, is ranked from the indexes
// and reads only the rows it returns; its answer is the one read from every candidate, with
// names equal to a word, repeated and several words, ties of time, and candidates cut at the
// cap.
TEST_F(SearchCandidatesTest, BestMatchesFromTheIndexesAreTheSearchsOwnFirstFiles) {
  ASSERT_TRUE(db_.exec("BEGIN").ok());
  fill_dated(700);
  ASSERT_TRUE(db_.exec("DELETE FROM files WHERE id % 11 = 5").ok());
  ASSERT_TRUE(db_.exec("COMMIT").ok());
  const TermShares shares{100, 40, 15};
  for (const char* words : {"report", "REPORT report", "report 2023", "reports", "budget report",
                            "notes", "minutes report", "zzz"}) {
    const std::vector<std::string> terms = merge_terms(words, std::nullopt);
    for (int64_t cap : {1, 6, 90, 20'000}) {
      for (int64_t limit : {1, 3, 25, 500}) {
        SCOPED_TRACE(std::string(words) + ", cap " + std::to_string(cap) + ", limit " +
                     std::to_string(limit));
        auto best =
            load_best_matches(db_, fts_match_text(terms), count_terms(terms), shares, limit, cap);
        ASSERT_TRUE(best.has_value());
        ASSERT_TRUE(best->ok()) << best->error();
        std::vector<std::pair<int64_t, int64_t>> got;
        for (size_t i = 0; i < (*best)->rows.size(); ++i) {
          got.emplace_back((*best)->rows[i].id, (*best)->scores[i]);
        }
        EXPECT_EQ(got, ranked_reference(db_, words, cap, limit));
      }
    }
    for (int64_t limit : {1, 25, 500}) {
      SearchRequest r;
      r.keywords = words;
      r.limit = limit;
      auto once = search_files_in(db_, r, CandidateReads::kOnce);
      auto kept = search_files_in(db_, r, CandidateReads::kKept);
      ASSERT_TRUE(once.ok() && kept.ok());
      EXPECT_EQ(*once, *kept) << words << ", limit " << limit;
    }
  }
}

// Where the indexes cannot tell the order, the candidates are read: a row without a
// modification time ranks by another time, and rows of a removed root are left out.
TEST_F(SearchCandidatesTest, BestMatchesAreLeftToTheCandidatesWhereTheIndexesCannotTell) {
  fill_dated(40);
  const auto terms = count_terms({"report"});
  auto best = load_best_matches(db_, "\"report\"", terms, {100, 40, 15}, 10, 20'000);
  ASSERT_TRUE(best.has_value());
  add_row_of_no_root("/gone/report.txt", 5'000, std::nullopt, 1, "/gone", 1);
  EXPECT_FALSE(load_best_matches(db_, "\"report\"", terms, {100, 40, 15}, 10, 20'000));
  ASSERT_TRUE(db_.exec("DELETE FROM files WHERE source_root = '/gone'").ok());
  add_row("/r/undated report.txt", std::nullopt, 9'000);
  EXPECT_FALSE(load_best_matches(db_, "\"report\"", terms, {100, 40, 15}, 10, 20'000));
  SearchRequest r;
  r.keywords = "report";
  auto once = search_files_in(db_, r, CandidateReads::kOnce);
  auto kept = search_files_in(db_, r, CandidateReads::kKept);
  ASSERT_TRUE(once.ok() && kept.ok());
  EXPECT_EQ(*once, *kept);
}

TEST_F(SearchCandidatesTest, RecordsComplete) {
  add_row("/r/a/report.txt", 5, 4, 3, "/r", 77);
  auto r = load_match_candidates(db_, "\"report\"", 10, CandidateRoute::kRecencyIndex);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  const auto expected = record("/r/a/report.txt");
  ASSERT_TRUE(expected.has_value());
  const FileRecord& f = r->front();
  EXPECT_EQ(f.id, expected->id);
  EXPECT_EQ(f.path, "/r/a/report.txt");
  EXPECT_EQ(f.name, expected->name);
  EXPECT_EQ(f.extension, expected->extension);
  EXPECT_EQ(f.size_bytes, 77);
  EXPECT_EQ(f.created_at, std::optional<int64_t>(4));
  EXPECT_EQ(f.modified_at, std::optional<int64_t>(5));
  EXPECT_EQ(f.indexed_at, 3);
  EXPECT_EQ(f.source_root, "/r");
}

TEST_F(SearchCandidatesTest, DamagedRowFailsLikeTheStatement) {
  add_row("/r/report-new.txt", 20);
  add_row("/r/report-old.txt", 10);
  ASSERT_TRUE(
      db_.exec("UPDATE files SET size_bytes = 'big' WHERE path = '/r/report-old.txt'").ok());
  for (auto route : {CandidateRoute::kSingleStatement, CandidateRoute::kMatchesFirst,
                     CandidateRoute::kRecencyIndex}) {
    // Within the cap the damaged row fails the read; beyond it the row is never mapped.
    auto within = load_match_candidates(db_, "\"report\"", 2, route);
    EXPECT_FALSE(within.ok()) << static_cast<int>(route);
    auto beyond = load_match_candidates(db_, "\"report\"", 1, route);
    ASSERT_TRUE(beyond.ok()) << static_cast<int>(route) << ": " << beyond.error();
    EXPECT_EQ(beyond->size(), 1u);
  }
  const auto expected =
      load_match_candidates(db_, "\"report\"", 2, CandidateRoute::kSingleStatement);
  const auto got = load_match_candidates(db_, "\"report\"", 2, CandidateRoute::kMatchesFirst);
  ASSERT_FALSE(expected.ok());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), expected.error());
}

TEST_F(SearchCandidatesTest, LeavesNoTransactionOpen) {
  add_row("/r/report.txt", 1);
  ASSERT_TRUE(load_match_candidates(db_, "\"report\"", 10).ok());
  EXPECT_FALSE(db_.in_transaction());
  // A transaction of the caller's stays open.
  ASSERT_TRUE(db_.exec("BEGIN").ok());
  ASSERT_TRUE(load_match_candidates(db_, "\"report\"", 10, CandidateRoute::kRecencyIndex).ok());
  EXPECT_TRUE(db_.in_transaction());
  ASSERT_TRUE(db_.exec("COMMIT").ok());
}

}  // namespace
}  // namespace pindor
