#include "search/candidate_memo.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/file_database.h"
#include "search/file_search.h"
#include "search/folder_search.h"
#include "search/search_candidates.h"
#include "search_fixture.h"

namespace pindor {
namespace {

using testing::IndexFixture;
using Ids = std::vector<int64_t>;

class CandidateMemoTest : public IndexFixture {
 protected:
  // Rows with few distinct recency keys (many ties), names and folders that hold the words or
  // not, and holes left by deleted rows.
  void fill() {
    ASSERT_TRUE(db_.exec("BEGIN").ok());
    for (int i = 0; i < 400; ++i) {
      const std::optional<int64_t> modified =
          i % 5 == 0 ? std::nullopt : std::optional<int64_t>(1'000 + (i * 7) % 4);
      const std::string folder = i % 3 == 0 ? "/r/Reports/" : "/r/misc/";
      const std::string name = i % 4 == 0 ? "notes" : i % 4 == 1 ? "report" : "Q3 REPORT";
      add_row(folder + name + std::to_string(i) + (i % 2 ? ".txt" : ".pdf"), modified, std::nullopt,
              1'000 + i % 6);
    }
    ASSERT_TRUE(db_.exec("DELETE FROM files WHERE id % 9 = 4").ok());
    ASSERT_TRUE(db_.exec("COMMIT").ok());
  }

  static Ids ids_of(const CandidateList& list) {
    Ids out;
    for (size_t i = 0; i < list.size(); ++i) out.push_back(list[i].id);
    return out;
  }

  // The candidates read afresh by the single statement.
  static Ids fresh(Database& db, const std::vector<std::string>& terms, int64_t cap) {
    auto visible = VisibleRows::read(db);
    EXPECT_TRUE(visible.ok()) << visible.error();
    auto stmt = prepare_candidate_statement(db, fts_match_text(terms), {}, std::nullopt,
                                            std::nullopt, cap, *visible);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    auto rows = collect_rows(*stmt);
    EXPECT_TRUE(rows.ok()) << rows.error();
    Ids out;
    for (const auto& f : *rows) out.push_back(f.id);
    return out;
  }

  static Ids kept(Database& db, const std::vector<std::string>& terms, int64_t cap) {
    auto list = load_kept_candidates(db, fts_match_words(terms), fts_match_text(terms), cap);
    EXPECT_TRUE(list.ok()) << list.error();
    return list.ok() ? ids_of(*list) : Ids{};
  }

  void expect_kept_equals_fresh(Database& db, const std::vector<std::string>& terms, int64_t cap,
                                const std::string& when) {
    EXPECT_EQ(kept(db, terms, cap), fresh(db, terms, cap))
        << when << ": " << ::testing::PrintToString(terms) << ", cap " << cap;
  }
};

// Words typed key by key, words taken back, other words and words of several terms, at caps
// that leave the lists whole or cut (so that narrower words are served from a list that holds
// only the first rows of its own, with the rest read from the table): each search on the one
// connection gives the rows and order of a fresh read, the first time and again.
TEST_F(CandidateMemoTest, KeptListsAnswerEveryTypedSearchAsAFreshRead) {
  fill();
  const std::vector<std::vector<std::string>> typed = {{"r"},
                                                       {"re"},
                                                       {"rep"},
                                                       {"repo"},
                                                       {"report"},
                                                       {"reports"},
                                                       {"report", "txt"},
                                                       {"report", "q3"},
                                                       {"report"},
                                                       {"port"},
                                                       {"ort"},
                                                       {"rep"},
                                                       {"n"},
                                                       {"no"},
                                                       {"not"},
                                                       {"note"},
                                                       {"notes"},
                                                       {"notes", "pdf"},
                                                       {"pdf", "notes"},
                                                       {"notes1"},
                                                       {"notes12"},
                                                       {"notes"},
                                                       {"zzz"},
                                                       {"zzzz"},
                                                       {"report", "report"},
                                                       {"misc"},
                                                       {"misc", "report"},
                                                       {"txt"}};
  for (int64_t cap : {1, 3, 40, 150, 1'000}) {
    for (int round = 0; round < 2; ++round) {
      for (const auto& terms : typed) {
        expect_kept_equals_fresh(db_, terms, cap, fmt::format("round {}", round + 1));
      }
    }
  }
}

// A change made between two searches, on this connection or another, in any way that moves
// a row into or out of the candidates or within their order, is in the next search; so is a
// change undone by a roll-back around a search made inside the caller's transaction.
TEST_F(CandidateMemoTest, AChangeBetweenSearchesIsInTheNextOne) {
  fill();
  auto other = open_connection(dir_ / "index.sqlite");
  ASSERT_TRUE(other.ok()) << other.error();
  struct Change {
    const char* what;
    Database* on;
    std::string sql;
  };
  const std::vector<Change> changes = {
      {"a new row on another connection", &*other,
       "INSERT INTO files (path, name, extension, size_bytes, modified_at, indexed_at, "
       "source_root, search_tokens) VALUES ('/r/misc/report-new.txt', 'report-new.txt', 'txt', "
       "1, 5000, 1, '/r', '')"},
      {"a row removed on this connection", &db_,
       "DELETE FROM files WHERE path = '/r/misc/report-new.txt'"},
      {"an old row made the newest on another connection", &*other,
       "UPDATE files SET modified_at = 9000 WHERE id = (SELECT min(id) FROM files)"},
      {"a row renamed out of the words on another connection", &*other,
       "UPDATE files SET name = 'plain', path = '/r/misc/plain' WHERE id = (SELECT min(id) "
       "FROM files WHERE name LIKE 'report%')"},
      {"a row renamed into the words on this connection", &db_,
       "UPDATE files SET name = 'report-now', path = '/r/misc/report-now' WHERE name = "
       "'plain'"},
  };
  const std::vector<std::vector<std::string>> searches = {
      {"r"}, {"rep"}, {"report"}, {"report", "txt"}, {"misc"}};
  for (int64_t cap : {3, 1'000}) {
    for (const auto& terms : searches) expect_kept_equals_fresh(db_, terms, cap, "before");
    for (const Change& change : changes) {
      ASSERT_TRUE(change.on->exec(change.sql).ok()) << change.what;
      for (const auto& terms : searches) expect_kept_equals_fresh(db_, terms, cap, change.what);
    }
    // Searched inside a transaction of the caller's that writes, then rolled back.
    ASSERT_TRUE(db_.exec("BEGIN").ok());
    ASSERT_TRUE(db_.exec("UPDATE files SET modified_at = 9999 WHERE id = (SELECT max(id) FROM "
                         "files WHERE name LIKE 'notes%')")
                    .ok());
    for (const auto& terms : searches) expect_kept_equals_fresh(db_, terms, cap, "in the write");
    ASSERT_TRUE(db_.exec("ROLLBACK").ok());
    for (const auto& terms : searches) expect_kept_equals_fresh(db_, terms, cap, "rolled back");
  }
}

// File and folder searches typed key by key on one connection, which keeps what it read,
// answer as each does on a connection of its own that has kept nothing.
TEST_F(CandidateMemoTest, SearchesTypedKeyByKeyAnswerAsOnAFreshConnection) {
  fill();
  add_row("/r/Reports/2024/Ünïcode REPORT.txt", 1'002, std::nullopt, 1, "/r");
  add_row("/r/Reports/2024/report", 1'003, std::nullopt, 1, "/r");
  const std::vector<std::string> typed = {
      "r",   "re",      "rep", "repo",  "report", "reports",    "report 2024", "report txt",
      "ünï", "ünïcode", "no",  "notes", "misc",   "misc notes", "zzz"};
  for (int round = 0; round < 2; ++round) {
    for (const std::string& words : typed) {
      SearchRequest request;
      request.keywords = words;
      request.limit = 7;
      auto fresh_db = open_connection(dir_ / "index.sqlite");
      ASSERT_TRUE(fresh_db.ok()) << fresh_db.error();
      auto files = search_files_in(db_, request);
      auto fresh_files = search_files_in(*fresh_db, request);
      ASSERT_TRUE(files.ok() && fresh_files.ok()) << words;
      EXPECT_EQ(paths(*files), paths(*fresh_files)) << words;
      auto folders = folder_search::find_folders(db_, request);
      auto fresh_folders = folder_search::find_folders(*fresh_db, request);
      ASSERT_TRUE(folders.ok() && fresh_folders.ok()) << words;
      ASSERT_EQ(folders->size(), fresh_folders->size()) << words;
      for (size_t i = 0; i < folders->size(); ++i) {
        EXPECT_EQ(to_json((*folders)[i]).dump(), to_json((*fresh_folders)[i]).dump()) << words;
      }
    }
  }
}

// A list of `count` rows with ids 1 to `count`.
CandidateList rows(int64_t count) {
  std::vector<FileRecord> out(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) out[static_cast<size_t>(i)].id = i + 1;
  return CandidateList(std::move(out));
}

// A connection keeps its latest lists, and lets go of its oldest ones when they come to more
// rows than its share of the process bound, or the lists kept in the process to more than the
// bound; a list that would stay over either on its own is not kept; a connection that goes takes
// its rows out of the count; under another stamp nothing is served.
TEST(CandidateMemo, KeepsItsLatestListsWithinTheProcessBound) {
  const CandidateStamp stamp{7, 0};
  const auto kept = [&](CandidateMemo& memo, const char* word) {
    auto found = memo.find(stamp, {word}, 100);
    return found.has_value() && found->exact;
  };
  const int64_t before = CandidateMemo::kept_rows();
  const int64_t third = CandidateMemo::kKeptRowsPerMemo / 3;  // three fill a connection's share
  {
    CandidateMemo memo;
    for (const char* word : {"aa1", "aa2", "aa3", "aa4", "aa5"}) {
      memo.keep(stamp, {word}, 100, rows(10), true);
    }
    EXPECT_FALSE(kept(memo, "aa1"));  // more than kKept
    EXPECT_TRUE(kept(memo, "aa2"));
    EXPECT_TRUE(kept(memo, "aa5"));
    // A part shares the rows of its whole list: kept, it adds nothing to the count.
    const CandidateList whole = rows(third);
    memo.keep(stamp, {"big1"}, 100, whole, true);
    memo.keep(stamp, {"big1x"}, 100, whole.part({0, 1, 2}), true);
    EXPECT_EQ(CandidateMemo::kept_rows(), before + 20 + third);
    // Large lists: the oldest go once the kept lists hold more rows than the connection's
    // share of the bound.
    for (const char* word : {"big2", "big3", "big4"}) {
      memo.keep(stamp, {word}, 100, rows(third), true);
    }
    EXPECT_TRUE(kept(memo, "big4"));
    EXPECT_TRUE(kept(memo, "big3"));
    EXPECT_FALSE(kept(memo, "big1"));
    EXPECT_LE(CandidateMemo::kept_rows(), before + CandidateMemo::kKeptRowsPerMemo);
    // A list over the share on its own is not kept.
    {
      CandidateMemo other;
      other.keep(stamp, {"huge"}, 100, rows(CandidateMemo::kKeptRowsPerMemo + 1), true);
      EXPECT_FALSE(kept(other, "huge"));
    }
    // Rows other connections keep count too: beside two full shares, a third connection
    // keeps nothing large.
    {
      CandidateMemo other, third_connection;
      other.keep(stamp, {"share"}, 100, rows(CandidateMemo::kKeptRowsPerMemo), true);
      EXPECT_TRUE(kept(other, "share"));
      third_connection.keep(stamp, {"more"}, 100, rows(third), true);
      EXPECT_FALSE(kept(third_connection, "more"));
    }
    EXPECT_FALSE(memo.find({8, 0}, {"big4"}, 100).has_value());
    EXPECT_FALSE(kept(memo, "big4"));
    EXPECT_EQ(CandidateMemo::kept_rows(), before);
    memo.keep(stamp, {"again"}, 100, rows(5), true);
  }
  EXPECT_EQ(CandidateMemo::kept_rows(), before);
}

// The file search and the folder search of a run each keep their lists on a connection of
// their own. One connection could hold the whole process bound with two large lists, and the
// other search then kept none and read the table again at every key.
TEST(CandidateMemo, OneConnectionsListsLeaveTheOtherSearchOfARunItsShare) {
  const CandidateStamp stamp{9, 0};
  const int64_t before = CandidateMemo::kept_rows();
  const int64_t large = CandidateMemo::kKeptRowsPerMemo * 3 / 4;
  CandidateMemo files, folders;
  files.keep(stamp, {"newest"}, 100, rows(large), false);
  files.keep(stamp, {"bud"}, 100, rows(large), true);
  folders.keep(stamp, {"newest"}, 100, rows(CandidateMemo::kKeptRowsPerMemo), false);
  folders.keep(stamp, {"bud"}, 100, rows(large), true);
  for (CandidateMemo* memo : {&files, &folders}) {
    auto found = memo->find(stamp, {"bud"}, 100);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->exact);
  }
  EXPECT_LE(CandidateMemo::kept_rows(), before + CandidateMemo::kKeptRowBudget);
}

}  // namespace
}  // namespace pindor
