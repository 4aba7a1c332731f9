#include "search/file_search.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/path_text.h"
#include "base/search_text.h"
#include "base/text_match.h"
#include "base/unicode.h"
#include "core/transaction.h"
#include "index/visible_rows.h"
#include "search/search_candidates.h"

namespace pindor {
namespace {

// A kept file's place in the pool of kept files, with what the ranking compares.
struct Ranked {
  int64_t score;
  int64_t modified;
  size_t at;
};

bool terms_occur(std::string_view name_lower, std::string_view path_lower,
                 const std::vector<CountedTerm>& terms) {
  // The terms hold no white space, so a term occurs in "name path" exactly when it occurs in
  // the name or in the path.
  for (const auto& term : terms) {
    if (!contains(name_lower, term.text) && !contains(path_lower, term.text)) return false;
  }
  return true;
}

constexpr TermShares kShares{100, 40, 15};

int64_t score_lowered(std::string_view name_lower, std::string_view path_lower,
                      const std::vector<CountedTerm>& terms) {
  int64_t score = 0;
  for (const auto& term : terms) {
    int64_t share = 0;
    if (name_lower == term.text) {
      share = kShares.equal;
    } else if (contains(name_lower, term.text)) {
      share = kShares.in_name;
    } else if (contains(path_lower, term.text)) {
      share = kShares.in_path;
    }
    score += share * term.count;
  }
  return score;
}

// Whether the indexes can rank these terms alone (load_best_matches): each is ASCII, so that
// the full-text index's case folding and the search's lower-casing agree on it, and long
// enough for the full-text index.
bool ranked_by_indexes(const std::vector<CountedTerm>& terms) {
  for (const auto& term : terms) {
    if (term.text.size() < 3) return false;
    for (unsigned char c : term.text) {
      if (c >= 0x80) return false;
    }
  }
  return !terms.empty();
}

// Whether every row passes the term test and scores what the indexes said, so that the rows
// are the search's own answer.
bool confirmed(const BestMatches& best, const std::vector<CountedTerm>& terms) {
  std::string name_lower, path_lower;
  for (size_t i = 0; i < best.rows.size(); ++i) {
    unicode_lower_into(best.rows[i].name, name_lower);
    unicode_lower_into(best.rows[i].path, path_lower);
    if (!terms_occur(name_lower, path_lower, terms) ||
        score_lowered(name_lower, path_lower, terms) != best.scores[i]) {
      return false;
    }
  }
  return true;
}

// Whether some term holds a NUL character. No stored path holds one, so such a term matches
// no file, and the full-text engine would read the NUL as the end of its query text and fail
// ("unterminated string").
bool term_matches_nothing(const std::vector<std::string>& terms) {
  for (const auto& term : terms) {
    if (term.find('\0') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int64_t clamp_limit(std::optional<int64_t> limit, int64_t fallback, int64_t max) {
  if (!limit) return fallback;
  return std::clamp<int64_t>(*limit, 1, max);
}

std::vector<std::string> fts_match_words(const std::vector<std::string>& terms) {
  // A repeated term adds nothing to the match but work for the full-text index.
  std::vector<std::string> words;
  for (auto& counted : count_terms(terms)) {
    if (char_count(counted.text) >= 3) words.push_back(std::move(counted.text));
  }
  return words;
}

std::string fts_match_text(const std::vector<std::string>& terms) {
  std::string match;
  for (const std::string& term : fts_match_words(terms)) {
    if (!match.empty()) match += " AND ";
    match += '"';
    for (char c : term) {
      if (c == '"') match += '"';
      match += c;
    }
    match += '"';
  }
  return match;
}

Result<CandidateList> load_kept_search_candidates(Database& db,
                                                  const std::vector<std::string>& terms) {
  if (term_matches_nothing(terms)) return CandidateList();
  return load_kept_candidates(db, fts_match_words(terms), fts_match_text(terms),
                              kSearchCandidateCap);
}

std::optional<std::string> normalize_optional_folder(const std::optional<std::string>& folder) {
  if (!folder) return std::nullopt;
  const std::string_view trimmed = trim_trailing_slashes(trim_white_space(*folder));
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool folder_matches(const FileRecord& file, const std::optional<std::string>& folder) {
  if (!folder) return true;
  return lies_within(parent_text(file.path).value_or(""), *folder);
}

bool extensions_match(std::string_view extension, const std::vector<std::string>& filter) {
  if (filter.empty()) return true;
  for (const auto& entry : filter) {
    if (entry.size() != extension.size()) continue;
    bool equal = true;
    for (size_t i = 0; i < entry.size() && equal; ++i) {
      equal = ascii_lower(entry[i]) == ascii_lower(extension[i]);
    }
    if (equal) return true;
  }
  return false;
}

bool window_matches(const FileRecord& file, const TimeWindow& window) {
  const auto time = file.time();
  if (!time) return window.unbounded();
  return (!window.from || *time >= *window.from) && (!window.to || *time <= *window.to);
}

bool keyword_matches(const FileRecord& file, const std::vector<std::string>& terms) {
  if (terms.empty()) return true;
  const std::string text = unicode_lower(file.name + " " + file.path);
  for (const auto& term : count_terms(terms)) {
    if (!contains(text, term.text)) return false;
  }
  return true;
}

int64_t score_file(const FileRecord& file, const std::vector<std::string>& terms) {
  return score_lowered(unicode_lower(file.name), unicode_lower(file.path), count_terms(terms));
}

std::vector<std::string> explicit_extensions(const SearchRequest& request) {
  std::vector<std::string> given;
  if (request.extensions) given = *request.extensions;
  if (request.extension) given.push_back(*request.extension);
  std::vector<std::string> out;
  for (const auto& raw : given) {
    std::string_view ext = trim_white_space(raw);
    while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    if (ext.empty()) continue;
    std::string lower = unicode_lower(ext);
    if (std::find(out.begin(), out.end(), lower) != out.end()) continue;
    out.push_back(std::move(lower));
  }
  return out;
}

Result<std::vector<FileRecord>> search_files_in(Database& db, const SearchRequest& request,
                                                CandidateReads reads) {
  const int64_t limit = clamp_limit(request.limit, kDefaultSearchLimit, kMaxSearchLimit);

  std::vector<std::string> inferred_extensions;
  std::optional<std::string> inferred_rough_time;
  if (request.description) {
    inferred_extensions = infer_extensions(*request.description);
    inferred_rough_time = infer_rough_time(*request.description);
  }
  const std::vector<std::string> terms = merge_terms(request.keywords, request.description);
  if (term_matches_nothing(terms)) return std::vector<FileRecord>();
  const std::vector<CountedTerm> counted = count_terms(terms);
  std::vector<std::string> filter = explicit_extensions(request);
  if (filter.empty()) filter = std::move(inferred_extensions);
  const std::optional<std::string> folder = normalize_optional_folder(request.folder_path);
  const std::optional<std::string>& rough_time =
      request.rough_time ? request.rough_time : inferred_rough_time;
  const TimeWindow window = date_window(rough_time, request.date_from, request.date_to);

  // Without terms every score is 0 and the order is modified_at descending, while the rows
  // come newest first by COALESCE(modified_at, created_at, indexed_at). Once `limit` kept
  // files have a positive modified_at, no later row can rank before any of them (its
  // modified_at is at most theirs, or it counts as 0), so reading stops there. With an index
  // on that expression this turns a read of 20,000 rows into one of about `limit` rows.
  const bool stop_early = terms.empty();
  int64_t dated = 0;
  std::vector<Ranked> kept;
  std::string name_lower;
  std::string path_lower;
  // Applies the in-memory tests to one candidate; a file that passes is ranked as `at` in
  // the pool the caller keeps it in.
  auto passes = [&](const FileRecord& file, size_t at) {
    if (!extensions_match(file.extension, filter) || !folder_matches(file, folder) ||
        !window_matches(file, window)) {
      return false;
    }
    int64_t score = 0;
    if (!terms.empty()) {
      unicode_lower_into(file.name, name_lower);
      unicode_lower_into(file.path, path_lower);
      if (!terms_occur(name_lower, path_lower, counted)) return false;
      score = score_lowered(name_lower, path_lower, counted);
    }
    kept.push_back({score, file.modified_at.value_or(0), at});
    return true;
  };
  // After a kept file: false once no later candidate can rank among the first `limit`.
  auto read_on = [&] { return !(stop_early && kept.back().modified > 0 && ++dated == limit); };

  // Candidates come from the connection's kept lists when the search has words and neither
  // an extension filter nor bounds; the others are stepped row by row, so that a search
  // without terms can stop early, and kept in `pool`.
  CandidateList list;
  std::vector<FileRecord> pool;
  const bool from_list = !terms.empty() && filter.empty() && !window.from && !window.to;
  if (from_list && !folder && reads == CandidateReads::kOnce && ranked_by_indexes(counted)) {
    auto best =
        load_best_matches(db, fts_match_text(terms), counted, kShares, limit, kSearchCandidateCap);
    if (best) {
      if (!*best) return best->take_error();
      if (confirmed(**best, counted)) return std::move((*best)->rows);
    }
  }
  if (from_list) {
    auto candidates = load_kept_search_candidates(db, terms);
    if (!candidates) return candidates.take_error();
    list = std::move(*candidates);
    for (size_t i = 0; i < list.size(); ++i) {
      if (passes(list[i], i) && !read_on()) break;
    }
  } else {
    ReadSnapshot snapshot(db);
    auto visible = VisibleRows::read(db);
    if (!visible) return visible.take_error();
    auto rows = prepare_candidate_statement(db, fts_match_text(terms), filter, window.from,
                                            window.to, kSearchCandidateCap, *visible);
    if (!rows) return rows.take_error();
    while (true) {
      auto step = rows->step();
      if (!step) return step.take_error();
      if (!*step) break;
      auto record = row_to_file_record(*rows);
      if (!record) return record.take_error();
      if (!visible->show(*record)) continue;
      if (passes(*record, pool.size())) {
        pool.push_back(std::move(*record));
        if (!read_on()) break;
      }
    }
  }

  std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.modified > b.modified;
  });

  std::vector<FileRecord> out;
  const size_t n = std::min<size_t>(kept.size(), static_cast<size_t>(limit));
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(from_list ? list[kept[i].at] : std::move(pool[kept[i].at]));
  }
  return out;
}

}  // namespace pindor
