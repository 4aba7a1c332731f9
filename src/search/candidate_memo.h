// CandidateMemo: the candidate lists one connection read for its latest searches, so that the
// next search of words being typed filters what was read instead of reading the table again.
//
// A kept list serves a later search only while the database is as it was when the list was
// read: the memo holds the stamp the lists were read under and drops them all when a search
// comes with another one. A list serves
// - a search for the same match words (a search without a word of three characters has
//   none, and reads the newest rows: all such searches share one list);
// - a search for narrower words: each of its words lies within one of the new words, so
//   every row the new words match is among the rows its own words match. When it holds every
//   one of those, the caller keeps its rows that the full-text index names for the new
//   words; when it holds only the first ones in candidate order, those rows come first and
//   the caller reads only the rest.
//
// Kept lists cost memory (a list of 20,000 rows some 7 MB), so a connection keeps a few and
// the process as a whole a bounded number of rows (kKeptRowBudget).
//
// Thread safety: a memo lives with one connection (Database::kept) and is used by the
// connection's user alone; the count of kept rows is shared by all, atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "search/candidate_list.h"

namespace pindor {

// What the database was when a list was read, as one connection sees it: PRAGMA data_version
// (it moves when another connection commits) and the connection's own count of changed rows.
struct CandidateStamp {
  int64_t data_version = 0;
  int64_t changes = 0;
  bool operator==(const CandidateStamp&) const = default;
};

class CandidateMemo {
 public:
  // How many lists a connection keeps at most; the oldest goes first.
  static constexpr size_t kKept = 4;
  // How many rows the lists kept by all connections of the process may come to
  // (kept_rows): two lists of the largest kind, one for each of the two searches of a run
  // (some 27 MB more in the window). Over it, a connection lets go of its own oldest lists,
  // and keeps the new one only when that brings the rows back within the bound.
  static constexpr int64_t kKeptRowBudget = 40'000;
  // A connection's own share of the bound: one list of the largest kind. Without it, the
  // connection of one search could hold the whole bound with its lists, and the other search
  // of the run, on another connection, could keep none and read the table at every key.
  static constexpr int64_t kKeptRowsPerMemo = kKeptRowBudget / 2;

  struct Found {
    CandidateList list;
    // True: the list is the answer as it stands. False: it is a wider one; the caller narrows
    // it.
    bool exact = false;
    // The list holds every row of its own words.
    bool complete = false;
  };

  // The kept list that serves these match words with at most `cap` candidates under `stamp`,
  // if any: an exact one before a wider one that holds every row of its words (the smallest
  // of several), before the newest other wider one. An exact list may hold more than `cap`
  // rows; its first `cap` are the candidates.
  CandidateMemo() = default;
  CandidateMemo(const CandidateMemo&) = delete;
  CandidateMemo& operator=(const CandidateMemo&) = delete;
  ~CandidateMemo();

  // The rows the lists of every memo of the process hold (rows shared by several of a memo's
  // lists counted once). Any thread.
  static int64_t kept_rows();

  std::optional<Found> find(const CandidateStamp& stamp, const std::vector<std::string>& words,
                            int64_t cap);

  // Keeps `list`, read under `stamp` for `words` with at most `cap` candidates; `complete`
  // when it holds every row the words match.
  void keep(const CandidateStamp& stamp, std::vector<std::string> words, int64_t cap,
            CandidateList list, bool complete);

 private:
  struct Entry {
    std::vector<std::string> words;
    int64_t cap = 0;
    CandidateList list;
    bool complete = false;
  };

  // Brings this memo's share of kept_rows() up to date with its entries.
  void recount();

  std::optional<CandidateStamp> stamp_;
  std::vector<Entry> entries_;  // newest first
  int64_t rows_ = 0;            // this memo's share of kept_rows()
};

}  // namespace pindor
