// File search: answers a SearchRequest with at most `limit` indexed files, filtered by terms,
// extensions, folder and time window and ranked by relevance. Also the pieces that folder
// search and recent files reuse: the candidate query, the folder argument rule and the
// in-memory filters.
//
// Thread safety: every function uses the caller's connection and takes no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/file_record.h"
#include "search/candidate_list.h"
#include "search/search_request.h"
#include "search/search_terms.h"

namespace pindor {

inline constexpr int64_t kDefaultSearchLimit = 100;
inline constexpr int64_t kMaxSearchLimit = 500;
inline constexpr int64_t kSearchCandidateCap = 20'000;

// How a search reads its candidates. kKept: through the connection's kept lists, which the
// window's typing reuses key by key (load_kept_candidates). kOnce: for a process that answers
// searches one by one (the MCP server an assistant starts for a request): a search of words
// alone is ranked from the indexes and reads only the rows it returns (load_best_matches),
// with the same answer.
enum class CandidateReads { kKept, kOnce };

// Serving function of "search_files" (on the shared connection or a reading connection of
// its own) and of the MCP server's search, on the caller's connection.
Result<std::vector<FileRecord>> search_files_in(Database& db, const SearchRequest& request,
                                                CandidateReads reads = CandidateReads::kKept);

// At most 20,000 files, newest first, narrowed by the full-text index for every term of at
// least three characters, through the connection's kept lists (load_kept_candidates). None,
// without asking the index, when a term holds a NUL character (no stored path holds one).
Result<CandidateList> load_kept_search_candidates(Database& db,
                                                  const std::vector<std::string>& terms);

// The distinct terms of at least three characters, in first-seen order: the words of the
// full-text match.
std::vector<std::string> fts_match_words(const std::vector<std::string>& terms);

// The full-text MATCH text for these terms ("\"tax\" AND \"2023\""), each distinct term once
// in first-seen order; empty when no term has three characters.
std::string fts_match_text(const std::vector<std::string>& terms);

// Trimmed, trailing "/" removed; blank or "/" gives none.
std::optional<std::string> normalize_optional_folder(const std::optional<std::string>& folder);

// Does the file lie in `folder` directly or at any depth? An absent folder matches all.
bool folder_matches(const FileRecord& file, const std::optional<std::string>& folder);

// Same length and characters, ASCII letters compared without case; an empty filter matches.
bool extensions_match(std::string_view extension, const std::vector<std::string>& filter);

// The window test on the file's time (modified_at, else created_at); a file without a time
// passes only an unbounded window.
bool window_matches(const FileRecord& file, const TimeWindow& window);

// Every term occurs in the lower-cased "name path"; no terms match everything.
bool keyword_matches(const FileRecord& file, const std::vector<std::string>& terms);

// 100 per term equal to the lower-cased name, else 40 when the name contains it, else 15 when
// the path contains it; a term given n times counts n times.
int64_t score_file(const FileRecord& file, const std::vector<std::string>& terms);

// The request's explicit extensions (list, then `extension`): trimmed, leading dots removed,
// lower-cased, empty and repeated ones dropped.
std::vector<std::string> explicit_extensions(const SearchRequest& request);

// The limit clamped into [1, max]; absent gives `fallback`.
int64_t clamp_limit(std::optional<int64_t> limit, int64_t fallback, int64_t max);

}  // namespace pindor
