// The candidate query of file and folder search: at most `cap` rows of `files`, newest first
// by COALESCE(modified_at, created_at, indexed_at), rows equal in that key in ascending id
// order, narrowed by a full-text match, an exact extension list and the window's bounds.
//
// prepare_candidate_statement is the query as one SQL statement. A full-text match alone
// (no extensions, no bounds) is answered by load_match_candidates with the same rows in the
// same order, but reading far fewer table rows when the match is common: it collects the
// matching ids from the full-text index, then either walks the recency index until `cap`
// of them are met or reads every match and orders them itself, whichever reads less, and
// reads the table rows it keeps in ascending id order (neighbouring rows share pages).
//
// Every route leaves out the rows that reads do not show and gives the others the root they are
// shown under (index/visible_rows.h), as if the rows left out were not in the table.
//
// Thread safety: uses the caller's connection and takes no lock. Within a call all reads
// share one snapshot: a read transaction is opened unless the caller already holds one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/file_record.h"
#include "index/visible_rows.h"
#include "search/candidate_list.h"
#include "search/search_terms.h"

namespace pindor {

// The statement with its parameters bound, ready to step; `match` is the full-text MATCH
// text, empty for none. It selects only rows that `visible` shows; a row it yields still
// needs visible.show() for the root it is shown under.
Result<Statement> prepare_candidate_statement(Database& db, std::string match,
                                              const std::vector<std::string>& extensions,
                                              std::optional<int64_t> from,
                                              std::optional<int64_t> to, int64_t cap,
                                              const VisibleRows& visible);

// How load_match_candidates reads; every route gives the same rows in the same order.
enum class CandidateRoute {
  kCheapest,        // the route expected to read fewer rows
  kMatchesFirst,    // read every matching row, order them here
  kRecencyIndex,    // walk the recency index, keep the matching ids, read only those rows
  kSingleStatement  // prepare_candidate_statement, stepped to the end
};

// The candidates for a non-empty full-text `match` with no extension filter and no bounds.
Result<std::vector<FileRecord>> load_match_candidates(
    Database& db, const std::string& match, int64_t cap,
    CandidateRoute route = CandidateRoute::kCheapest);

// The candidates with no extension filter and no bounds for `match` (empty: the newest rows),
// built from the distinct match `words`, kept with the connection (CandidateMemo) for its
// next searches: a search for the same words, or for narrower ones whose wider list holds
// every row its words match, is answered from the kept list, narrowed through the full-text
// index alone, without reading the table. Same rows in the same order as a fresh read.
Result<CandidateList> load_kept_candidates(Database& db, const std::vector<std::string>& words,
                                           const std::string& match, int64_t cap);

// What the file search's ranking gives a term: `equal` when the lower-cased name is the term,
// else `in_name` when the name holds it, else `in_path`.
struct TermShares {
  int64_t equal = 0;
  int64_t in_name = 0;
  int64_t in_path = 0;
};

// The first files of the file search's order for words alone, and the score the search gives
// each.
struct BestMatches {
  std::vector<FileRecord> rows;
  std::vector<int64_t> scores;
};

// The first `limit` files in the file search's order (score descending, then modification
// time descending, then candidate order) among the candidates of `match` (at most `cap`, as
// load_match_candidates reads them), for the distinct `terms` of that match with their counts,
// each of them ASCII and of three or more characters. Where load_match_candidates reads every
// candidate row, this reads the ranking from the indexes: the full-text index tells which terms
// each candidate's name holds (a name of the term's length holding it is the term), and the
// recency index gives the candidates in the order of their modification times. Only the rows
// returned are read. None when the indexes cannot tell the order: a row without a modification
// time (its candidate order follows another time), or rows that reads leave out. The scores are
// those the indexes gave; the caller checks them against the rows.
std::optional<Result<BestMatches>> load_best_matches(Database& db, const std::string& match,
                                                     const std::vector<CountedTerm>& terms,
                                                     const TermShares& shares, int64_t limit,
                                                     int64_t cap);

}  // namespace pindor
