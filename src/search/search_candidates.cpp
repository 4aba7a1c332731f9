#include "search/search_candidates.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "core/transaction.h"
#include "search/candidate_memo.h"

namespace pindor {
namespace {

constexpr const char* kRecencyKey = "COALESCE(modified_at, created_at, indexed_at)";
constexpr const char* kMatchIdsSql = "SELECT rowid FROM files_fts WHERE files_fts MATCH ?1";
constexpr const char* kLargestIdSql = "SELECT max(id) FROM files";

// Walking the recency index costs about this many index entries per table row read.
constexpr int64_t kStepsPerRowRead = 25;

const std::string& recency_ids_sql() {
  static const std::string sql = fmt::format(
      "SELECT id FROM files INDEXED BY idx_files_recency ORDER BY {} DESC", kRecencyKey);
  return sql;
}

// Rows are read this many ids per statement run: one run walks the table with one cursor,
// where a statement per id would open, seek and close a cursor for every row.
constexpr size_t kIdsPerRead = 500;

const std::string& rows_by_ids_sql() {
  static const std::string sql = [] {
    std::string marks = "?";
    for (size_t i = 1; i < kIdsPerRead; ++i) marks += ",?";
    return fmt::format("SELECT {}, {}\nFROM files WHERE id IN ({}) ORDER BY id", kFileRecordColumns,
                       kRecencyKey, marks);
  }();
  return sql;
}

// Resets a cached statement on every way out, so that it holds no read open.
struct ResetOnExit {
  Statement* stmt;
  ~ResetOnExit() { stmt->reset(); }
};

// The ids the full-text index matches, ascending and without repeats.
Result<std::vector<int64_t>> matching_ids(Database& db, const std::string& match) {
  auto stmt = db.cached(kMatchIdsSql);
  if (!stmt) return stmt.take_error();
  ResetOnExit reset{*stmt};
  (*stmt)->bind(1, std::string_view(match));
  std::vector<int64_t> ids;
  while (true) {
    auto row = (*stmt)->step();
    if (!row) return row.take_error();
    if (!*row) break;
    ids.push_back((*stmt)->column_int64(0));
  }
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Membership of a sorted id list: a bit per id over the list's range when that is small
// enough, a binary search otherwise.
class IdSet {
 public:
  explicit IdSet(const std::vector<int64_t>& sorted) : sorted_(sorted) {
    if (sorted.empty()) return;
    first_ = sorted.front();
    const uint64_t span = static_cast<uint64_t>(sorted.back()) - static_cast<uint64_t>(first_);
    if (span < (uint64_t{1} << 28)) {
      bits_.assign(static_cast<size_t>(span / 64 + 1), 0);
      for (int64_t id : sorted) {
        const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(first_);
        bits_[at / 64] |= uint64_t{1} << (at % 64);
      }
    }
  }

  bool contains(int64_t id) const {
    if (sorted_.empty() || id < first_ || id > sorted_.back()) return false;
    if (bits_.empty()) return std::binary_search(sorted_.begin(), sorted_.end(), id);
    const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(first_);
    return (bits_[at / 64] >> (at % 64)) & 1;
  }

 private:
  const std::vector<int64_t>& sorted_;
  int64_t first_ = 0;
  std::vector<uint64_t> bits_;
};

// Runs `sql` (a statement of kIdsPerRead parameters "id IN (?,...)" whose first column is the
// id, ordered by it) for `ids` (ascending), kIdsPerRead at a time, and hands each row to
// `take(position in ids, row)`; an id with no row is skipped.
template <typename Take>
Status read_by_ids(Database& db, const std::string& sql, const std::vector<int64_t>& ids,
                   Take&& take) {
  auto stmt = db.cached(sql);
  if (!stmt) return stmt.take_error();
  Statement& s = **stmt;
  ResetOnExit reset{&s};
  for (size_t start = 0; start < ids.size(); start += kIdsPerRead) {
    const size_t end = std::min(ids.size(), start + kIdsPerRead);
    // The last run repeats its last id in the places left over; IN reads it once.
    for (size_t k = 0; k < kIdsPerRead; ++k) {
      s.bind(static_cast<int>(k + 1), ids[std::min(start + k, end - 1)]);
    }
    size_t at = start;
    while (true) {
      auto row = s.step();
      if (!row) return row.take_error();
      if (!*row) break;
      const int64_t id = s.column_int64(0);
      while (at < end && ids[at] < id) ++at;
      if (at < end && ids[at] == id) take(at, s);
    }
    s.reset();
  }
  return {};
}

// Reads the rows of `ids` (ascending) in that order and hands each to
// `take(position in ids, row)`; an id with no row is skipped.
template <typename Take>
Status read_rows(Database& db, const std::vector<int64_t>& ids, Take&& take) {
  return read_by_ids(db, rows_by_ids_sql(), ids, std::forward<Take>(take));
}

// The mapping error of the earliest row in candidate order that has one: the error that
// stepping the single statement would stop at.
struct FirstError {
  size_t rank = SIZE_MAX;
  Error error;
  void offer(size_t at, Error e) {
    if (at < rank) {
      rank = at;
      error = std::move(e);
    }
  }
};

Result<std::vector<FileRecord>> run_single_statement(Database& db, const std::string& match,
                                                     int64_t cap, const VisibleRows& visible) {
  auto stmt = prepare_candidate_statement(db, match, {}, std::nullopt, std::nullopt, cap, visible);
  if (!stmt) return stmt.take_error();
  auto rows = collect_rows(*stmt);
  if (!rows) return rows.take_error();
  std::erase_if(*rows, [&](FileRecord& row) { return !visible.show(row); });
  return rows;
}

// Puts rows[from[i]] at place i for every i, moving each record once along the cycles of
// the permutation `from`, so that no second list of records is made.
void permute(std::vector<FileRecord>& rows, const std::vector<size_t>& from) {
  std::vector<bool> placed(rows.size(), false);
  for (size_t start = 0; start < rows.size(); ++start) {
    if (placed[start] || from[start] == start) continue;
    FileRecord held = std::move(rows[start]);
    size_t at = start;
    while (true) {
      placed[at] = true;
      const size_t source = from[at];
      if (source == start) {
        rows[at] = std::move(held);
        break;
      }
      rows[at] = std::move(rows[source]);
      at = source;
    }
  }
}

// Every matching row, ordered by key descending; rows come in ascending id order, so the
// stable sort leaves equal keys in ascending id order. A key that is not an integer (only a
// damaged row has one) leaves the ordering across types to the single statement.
// When `irregular` is given, the ids are only some of the match's and a key that is not an
// integer sets it instead (the caller reads the whole match again).
Result<std::vector<FileRecord>> matches_first(Database& db, const std::string& match,
                                              const std::vector<int64_t>& ids, int64_t cap,
                                              const VisibleRows& visible, bool* irregular) {
  struct Keyed {
    int64_t key;
    size_t at;
  };
  std::vector<FileRecord> rows;
  std::vector<Keyed> keys;
  std::vector<std::pair<size_t, Error>> errors;  // (row, its mapping error)
  rows.reserve(ids.size());
  keys.reserve(ids.size());
  bool integer_keys = true;
  auto read = read_rows(db, ids, [&](size_t, const Statement& s) {
    auto record = row_to_file_record(s);
    // A row that reads leave out takes no place.
    if (record && !visible.show(*record)) return;
    if (s.column_type(9) != SQLITE_INTEGER) integer_keys = false;
    const size_t at = rows.size();
    keys.push_back({s.column_int64(9), at});
    if (record) {
      rows.push_back(std::move(*record));
    } else {
      errors.emplace_back(at, record.take_error());
      rows.emplace_back();
    }
  });
  if (!read) return read.take_error();
  if (!integer_keys) {
    if (!irregular) return run_single_statement(db, match, cap, visible);
    *irregular = true;
    return std::vector<FileRecord>();
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
  const size_t n = std::min(keys.size(), static_cast<size_t>(cap));
  if (!errors.empty()) {
    FirstError first_error;
    std::vector<size_t> rank(rows.size());
    for (size_t i = 0; i < keys.size(); ++i) rank[keys[i].at] = i;
    for (auto& [row, error] : errors) {
      if (rank[row] < n) first_error.offer(rank[row], std::move(error));
    }
    if (first_error.rank != SIZE_MAX) return std::move(first_error.error);
  }
  std::vector<size_t> from(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) from[i] = keys[i].at;
  permute(rows, from);
  rows.resize(n);
  return rows;
}

// The recency index lists every row by key descending and, within a key, by ascending id:
// the first `cap` matching ids met on it whose rows reads show are the candidates, in order.
// The rows are read a walk's worth at a time: a row left out (of a removed root) sends the walk
// on for as many more. Without the index the single statement answers; `irregular` as for
// matches_first.
Result<std::vector<FileRecord>> recency_first(Database& db, const std::string& match,
                                              const std::vector<int64_t>& ids, int64_t cap,
                                              const VisibleRows& visible, bool* irregular) {
  auto scan = db.cached(recency_ids_sql());
  if (!scan) {
    if (!irregular) return run_single_statement(db, match, cap, visible);
    *irregular = true;
    return std::vector<FileRecord>();
  }
  ResetOnExit reset{*scan};
  const IdSet wanted(ids);
  const size_t limit = static_cast<size_t>(std::max<int64_t>(cap, 0));
  std::vector<FileRecord> rows;
  std::vector<size_t> ranks;  // each read row's position in walk order
  rows.reserve(std::min(limit, ids.size()));
  ranks.reserve(rows.capacity());
  FirstError first_error;
  size_t met = 0;  // matching ids met on the walk
  bool walked_all = false;
  while (!walked_all && rows.size() < limit && first_error.rank == SIZE_MAX) {
    // (id, position in walk order), read in id order.
    std::vector<std::pair<int64_t, size_t>> kept;
    const size_t want = limit - rows.size();
    kept.reserve(std::min(want, ids.size()));
    while (kept.size() < want) {
      auto row = (*scan)->step();
      if (!row) return row.take_error();
      if (!*row) {
        walked_all = true;
        break;
      }
      const int64_t id = (*scan)->column_int64(0);
      if (wanted.contains(id)) kept.emplace_back(id, met++);
    }
    std::sort(kept.begin(), kept.end());
    std::vector<int64_t> by_id(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) by_id[i] = kept[i].first;
    auto read = read_rows(db, by_id, [&](size_t i, const Statement& s) {
      const size_t rank = kept[i].second;
      auto record = row_to_file_record(s);
      if (!record) {
        first_error.offer(rank, record.take_error());
        return;
      }
      if (!visible.show(*record)) return;
      rows.push_back(std::move(*record));
      ranks.push_back(rank);
    });
    if (!read) return read.take_error();
  }
  if (first_error.rank != SIZE_MAX) {
    // The single statement stops at that row when fewer than `cap` rows come before it.
    const auto before = std::count_if(ranks.begin(), ranks.end(),
                                      [&](size_t rank) { return rank < first_error.rank; });
    if (static_cast<size_t>(before) < limit) return std::move(first_error.error);
  }
  // The rows of each walk come in id order, those of later walks after those of earlier ones.
  std::vector<size_t> from(rows.size());
  for (size_t j = 0; j < from.size(); ++j) from[j] = j;
  std::sort(from.begin(), from.end(), [&](size_t a, size_t b) { return ranks[a] < ranks[b]; });
  permute(rows, from);
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

}  // namespace

Result<Statement> prepare_candidate_statement(Database& db, std::string match,
                                              const std::vector<std::string>& extensions,
                                              std::optional<int64_t> from,
                                              std::optional<int64_t> to, int64_t cap,
                                              const VisibleRows& visible) {
  std::string sql = fmt::format("SELECT {}\nFROM files WHERE 1 = 1", kFileRecordColumns);
  std::vector<std::variant<std::string, int64_t>> params;

  if (!match.empty()) {
    sql += " AND id IN (SELECT rowid FROM files_fts WHERE files_fts MATCH ?)";
    params.emplace_back(std::move(match));
  }
  if (!extensions.empty()) {
    std::string marks;
    for (size_t i = 0; i < extensions.size(); ++i) marks += i == 0 ? "?" : ",?";
    sql += fmt::format(" AND extension IN ({})", marks);
    for (const auto& ext : extensions) params.emplace_back(ext);
  }
  if (from) {
    sql += " AND COALESCE(modified_at, created_at) >= ?";
    params.emplace_back(*from);
  }
  if (to) {
    sql += " AND COALESCE(modified_at, created_at) <= ?";
    params.emplace_back(*to);
  }
  const int visible_first = static_cast<int>(params.size()) + 1;
  if (!visible.all()) sql += " AND " + visible.sql_condition(visible_first);
  sql += fmt::format(" ORDER BY {} DESC LIMIT {}", kRecencyKey, cap);

  // The text depends on the request, so it is prepared afresh rather than cached.
  auto stmt = db.prepare(sql);
  if (!stmt) return stmt.take_error();
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    if (const auto* text = std::get_if<std::string>(&params[i])) {
      stmt->bind(index, std::string_view(*text));
    } else {
      stmt->bind(index, std::get<int64_t>(params[i]));
    }
  }
  visible.bind(*stmt, visible_first);
  return stmt;
}

namespace {

// The candidates for `match` from its matching `ids` (or some of them, with `irregular`: see
// matches_first), read by `route`.
Result<std::vector<FileRecord>> candidates_of_ids(Database& db, const std::string& match,
                                                  const std::vector<int64_t>& ids, int64_t cap,
                                                  const VisibleRows& visible, CandidateRoute route,
                                                  bool* irregular = nullptr) {
  const int64_t matches = static_cast<int64_t>(ids.size());
  if (route == CandidateRoute::kCheapest) {
    route = CandidateRoute::kMatchesFirst;
    if (matches > cap) {
      // Reading every match costs `matches` row reads; the walk meets `cap` matches after
      // about cap * rows / matches index entries when matches spread evenly over time, and
      // never walks more than the whole index.
      int64_t rows = 0;
      if (auto largest = db.cached(kLargestIdSql)) {
        ResetOnExit reset{*largest};
        if (auto row = (*largest)->step(); row && *row) rows = (*largest)->column_int64(0);
      }
      if (!ids.empty()) rows = std::max(rows, ids.back());
      const double walk =
          std::min(static_cast<double>(rows), static_cast<double>(cap) * static_cast<double>(rows) /
                                                  static_cast<double>(matches));
      if (walk / kStepsPerRowRead + static_cast<double>(cap) < static_cast<double>(matches)) {
        route = CandidateRoute::kRecencyIndex;
      }
    }
  }
  if (route == CandidateRoute::kRecencyIndex) {
    return recency_first(db, match, ids, cap, visible, irregular);
  }
  return matches_first(db, match, ids, cap, visible, irregular);
}

// The connection's stamp, read inside the search's snapshot: data_version stays as the
// snapshot found it until the snapshot ends.
Result<CandidateStamp> read_stamp(Database& db) {
  auto stmt = db.cached("PRAGMA data_version");
  if (!stmt) return stmt.take_error();
  ResetOnExit reset{*stmt};
  auto row = (*stmt)->step();
  if (!row) return row.take_error();
  CandidateStamp stamp;
  if (*row) stamp.data_version = (*stmt)->column_int64(0);
  stamp.changes = sqlite3_total_changes64(db.raw());
  return stamp;
}

// A list read afresh, and whether it holds every row its match gives.
struct FreshList {
  std::vector<FileRecord> rows;
  bool complete = false;
};

// `complete` counts the rows that reads leave out among the match's, so it may be false for a
// list that holds all the rest: that costs a later search a read, never a row.
Result<FreshList> read_fresh(Database& db, const std::string& match, int64_t cap,
                             const VisibleRows& visible) {
  FreshList fresh;
  if (match.empty()) {
    auto rows = run_single_statement(db, match, cap, visible);
    if (!rows) return rows.take_error();
    fresh.complete = static_cast<int64_t>(rows->size()) < cap;
    fresh.rows = std::move(*rows);
    return fresh;
  }
  auto ids = matching_ids(db, match);
  if (!ids) return ids.take_error();
  fresh.complete = static_cast<int64_t>(ids->size()) <= cap;
  auto rows = candidates_of_ids(db, match, *ids, cap, visible, CandidateRoute::kCheapest);
  if (!rows) return rows.take_error();
  fresh.rows = std::move(*rows);
  return fresh;
}

// A kept list's answer for a search: the list itself, its first `cap` rows, or its rows that
// the full-text index names for narrower words followed, when it did not hold every row of
// its own words and too few are left, by the next rows of the narrower words read from the
// table. `list` is none when the table should be read afresh instead.
struct Served {
  std::optional<CandidateList> list;
  bool complete = false;
};

Result<Served> serve_from(Database& db, const CandidateMemo::Found& found, const std::string& match,
                          int64_t cap, const VisibleRows& visible) {
  const CandidateList& list = found.list;
  const size_t limit = static_cast<size_t>(cap);
  std::vector<uint32_t> picks;
  if (found.exact) {
    if (list.size() <= limit) return Served{list, found.complete};
    picks.resize(limit);
    for (size_t i = 0; i < limit; ++i) picks[i] = static_cast<uint32_t>(i);
    return Served{list.part(picks), false};
  }
  auto ids = matching_ids(db, match);
  if (!ids) return ids.take_error();
  const bool complete = ids->size() <= limit;
  const IdSet wanted(*ids);
  for (size_t i = 0; i < list.size() && picks.size() < limit; ++i) {
    if (wanted.contains(list[i].id)) picks.push_back(static_cast<uint32_t>(i));
  }
  // The list holds the first rows of its own words in candidate order; the narrower words'
  // rows are among them, so those in it come first in the narrower words' order too, and
  // every other one comes after them. A list that holds every row of its words, or enough
  // of the narrower words' rows, is the whole answer.
  if (found.complete || picks.size() == limit) return Served{list.part(picks), complete};
  std::vector<int64_t> taken;
  taken.reserve(picks.size());
  for (uint32_t at : picks) taken.push_back(list[at].id);
  std::sort(taken.begin(), taken.end());
  std::vector<int64_t> rest;
  rest.reserve(ids->size() - std::min(ids->size(), taken.size()));
  std::set_difference(ids->begin(), ids->end(), taken.begin(), taken.end(),
                      std::back_inserter(rest));
  bool irregular = false;
  auto after = candidates_of_ids(db, match, rest, cap - static_cast<int64_t>(picks.size()), visible,
                                 CandidateRoute::kCheapest, &irregular);
  if (!after) return after.take_error();
  if (irregular) return Served{};
  std::vector<FileRecord> rows;
  rows.reserve(picks.size() + after->size());
  for (uint32_t at : picks) rows.push_back(list[at]);
  for (FileRecord& row : *after) rows.push_back(std::move(row));
  return Served{CandidateList(std::move(rows)), complete};
}

}  // namespace

Result<std::vector<FileRecord>> load_match_candidates(Database& db, const std::string& match,
                                                      int64_t cap, CandidateRoute route) {
  ReadSnapshot snapshot(db);
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  if (route == CandidateRoute::kSingleStatement || cap < 1) {
    return run_single_statement(db, match, cap, *visible);
  }
  auto ids = matching_ids(db, match);
  if (!ids) return ids.take_error();
  return candidates_of_ids(db, match, *ids, cap, *visible, route);
}

Result<CandidateList> load_kept_candidates(Database& db, const std::vector<std::string>& words,
                                           const std::string& match, int64_t cap) {
  // Inside a caller's transaction the rows may include its own changes, which a roll-back
  // would undo without moving the stamp: such a list is neither kept nor served.
  if (cap < 1 || db.in_transaction()) {
    auto visible = VisibleRows::read(db);
    if (!visible) return visible.take_error();
    auto fresh = read_fresh(db, match, std::max<int64_t>(cap, 0), *visible);
    if (!fresh) return fresh.take_error();
    return CandidateList(std::move(fresh->rows));
  }
  ReadSnapshot snapshot(db);
  auto stamp = read_stamp(db);
  if (!stamp) return stamp.take_error();
  // Which rows are shown follows from the snapshot the stamp names, so a kept list stays
  // right for as long as its stamp does.
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  CandidateMemo& memo = db.kept<CandidateMemo>();
  if (auto found = memo.find(*stamp, words, cap)) {
    auto served = serve_from(db, *found, match, cap, *visible);
    if (!served) return served.take_error();
    if (served->list) {
      if (!found->exact) memo.keep(*stamp, words, cap, *served->list, served->complete);
      return std::move(*served->list);
    }
  }
  auto fresh = read_fresh(db, match, cap, *visible);
  if (!fresh) return fresh.take_error();
  const bool complete = fresh->complete;
  CandidateList list(std::move(fresh->rows));
  memo.keep(*stamp, words, cap, list, complete);
  return list;
}

}  // namespace pindor

namespace pindor {
namespace {

// A term as one full-text phrase: in double quotes, each double quote in it doubled.
std::string phrase(std::string_view term) {
  std::string out = "\"";
  for (char c : term) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The ids of both ascending lists.
std::vector<int64_t> intersection(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  std::vector<int64_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// One varint of the full-text index's size records (SQLite's form: seven bits a byte, the high
// bit set on every byte but the last, all eight bits of a ninth); none when it is cut short.
std::optional<int64_t> read_varint(const unsigned char* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size && i < 9; ++i) {
    if (i == 8) return static_cast<int64_t>((value << 8) | bytes[i]);
    value = (value << 7) | (bytes[i] & 0x7f);
    if ((bytes[i] & 0x80) == 0) return static_cast<int64_t>(value);
  }
  return std::nullopt;
}

// The full-text tokens of the name of each of `ids` (ascending), in that order: for the
// trigram tokenizer, the name's characters less two. None for an id without a size record.
Result<std::vector<std::optional<int64_t>>> name_tokens(Database& db,
                                                        const std::vector<int64_t>& ids) {
  static const std::string sql = [] {
    std::string marks = "?";
    for (size_t i = 1; i < kIdsPerRead; ++i) marks += ",?";
    return fmt::format("SELECT id, sz FROM files_fts_docsize WHERE id IN ({}) ORDER BY id", marks);
  }();
  std::vector<std::optional<int64_t>> tokens(ids.size());
  auto read = read_by_ids(db, sql, ids, [&](size_t at, const Statement& s) {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(s.raw(), 1));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(s.raw(), 1));
    if (bytes != nullptr) tokens[at] = read_varint(bytes, size);
  });
  if (!read) return read.take_error();
  return tokens;
}

}  // namespace

std::optional<Result<BestMatches>> load_best_matches(Database& db, const std::string& match,
                                                     const std::vector<CountedTerm>& terms,
                                                     const TermShares& shares, int64_t limit,
                                                     int64_t cap) {
  using Outcome = std::optional<Result<BestMatches>>;
  if (terms.empty() || match.empty() || limit < 1 || cap < 1) return std::nullopt;
  ReadSnapshot snapshot(db);
  auto visible = VisibleRows::read(db);
  if (!visible) return Outcome(visible.take_error());
  if (!visible->all()) return std::nullopt;
  {
    // With every row dated, the recency key is the modification time: the recency index lists
    // the candidates in their order and, within a score, in the ranking's order.
    auto undated = db.cached("SELECT EXISTS (SELECT 1 FROM files WHERE modified_at IS NULL)");
    if (!undated) return Outcome(undated.take_error());
    ResetOnExit reset{*undated};
    auto row = (*undated)->step();
    if (!row) return Outcome(row.take_error());
    if (*row && (*undated)->column_int64(0) != 0) return std::nullopt;
  }
  auto ids = matching_ids(db, match);
  if (!ids) return Outcome(ids.take_error());
  BestMatches best;
  if (ids->empty()) return Outcome(std::move(best));

  // The candidates whose name holds a term, ascending, each with its score; every other one
  // holds the terms in its path alone and scores `base`.
  int64_t base = 0;
  for (const auto& term : terms) base += term.count * shares.in_path;
  std::vector<std::vector<int64_t>> in_name(terms.size());
  std::vector<int64_t> named;
  for (size_t t = 0; t < terms.size(); ++t) {
    auto hits = matching_ids(db, "{name} : " + phrase(terms[t].text));
    if (!hits) return Outcome(hits.take_error());
    in_name[t] = intersection(*hits, *ids);
    std::vector<int64_t> merged;
    std::set_union(named.begin(), named.end(), in_name[t].begin(), in_name[t].end(),
                   std::back_inserter(merged));
    named = std::move(merged);
  }
  auto tokens = name_tokens(db, named);
  if (!tokens) return Outcome(tokens.take_error());
  std::vector<int64_t> named_scores(named.size(), base);
  for (size_t t = 0; t < terms.size(); ++t) {
    // The terms are ASCII: their bytes are their characters.
    const int64_t term_tokens = static_cast<int64_t>(terms[t].text.size()) - 2;
    for (int64_t id : in_name[t]) {
      const size_t at =
          static_cast<size_t>(std::lower_bound(named.begin(), named.end(), id) - named.begin());
      const auto& name_size = (*tokens)[at];
      if (!name_size) return std::nullopt;
      const int64_t share = *name_size == term_tokens ? shares.equal : shares.in_name;
      named_scores[at] += terms[t].count * (share - shares.in_path);
    }
  }

  // The candidates by score, highest first: how many there are, how many the walk has met,
  // and the first `limit` of them it met.
  struct Score {
    size_t members = 0;
    size_t met = 0;
    std::vector<int64_t> first;
  };
  std::map<int64_t, Score, std::greater<>> scores;
  scores[base].members = ids->size() - named.size();
  for (int64_t score : named_scores) ++scores[score].members;
  const size_t wanted_rows = static_cast<size_t>(limit);
  // Done when the first scores that are met whole, and the next one's first rows, fill the
  // limit: no candidate still to come ranks before those.
  auto filled = [&] {
    size_t need = wanted_rows;
    for (const auto& [score, group] : scores) {
      if (group.first.size() >= need) return true;
      if (group.met < group.members) return false;
      need -= group.first.size();
    }
    return true;
  };

  auto scan = db.cached(recency_ids_sql());
  if (!scan) return std::nullopt;
  {
    ResetOnExit reset{*scan};
    const IdSet wanted(*ids);
    int64_t rank = 0;
    while (!filled()) {
      auto row = (*scan)->step();
      if (!row) return Outcome(row.take_error());
      if (!*row) break;
      const int64_t id = (*scan)->column_int64(0);
      if (!wanted.contains(id)) continue;
      if (++rank > cap) break;  // past the candidates
      const auto at = std::lower_bound(named.begin(), named.end(), id);
      const int64_t score = at != named.end() && *at == id
                                ? named_scores[static_cast<size_t>(at - named.begin())]
                                : base;
      Score& group = scores[score];
      ++group.met;
      if (group.first.size() < wanted_rows) group.first.push_back(id);
    }
  }

  std::vector<int64_t> order;
  for (const auto& [score, group] : scores) {
    for (int64_t id : group.first) {
      if (order.size() == wanted_rows) break;
      order.push_back(id);
      best.scores.push_back(score);
    }
  }
  std::vector<std::pair<int64_t, size_t>> by_id;  // (id, place in `order`)
  for (size_t i = 0; i < order.size(); ++i) by_id.emplace_back(order[i], i);
  std::sort(by_id.begin(), by_id.end());
  std::vector<int64_t> sorted_ids;
  for (const auto& [id, place] : by_id) sorted_ids.push_back(id);
  std::vector<std::optional<FileRecord>> placed(order.size());
  bool irregular = false;
  auto read = read_rows(db, sorted_ids, [&](size_t i, const Statement& s) {
    auto record = row_to_file_record(s);
    if (!record) {
      irregular = true;
      return;
    }
    placed[by_id[i].second] = std::move(*record);
  });
  if (!read) return Outcome(read.take_error());
  best.rows.reserve(placed.size());
  for (auto& row : placed) {
    // A row the index named but the table lacks, or one that cannot be read: the candidates'
    // own reading says what to do with it.
    if (!row) irregular = true;
    if (irregular) return std::nullopt;
    best.rows.push_back(std::move(*row));
  }
  return Outcome(std::move(best));
}

}  // namespace pindor
