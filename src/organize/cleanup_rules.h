// The fixed clean-up rules: groups of files whose names look like revisions of one another,
// files untouched for about six months, and files of 100 MiB or more. They read the index
// only; nothing on disk changes.
//
// Thread safety: the rule functions are pure. cleanup_suggestions locks the shared
// connection for its whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/file_record.h"
#include "core/shared_database.h"
#include "organize/cleanup_suggestion.h"

namespace pindor {

inline constexpr int64_t kCandidateFileLimit = 20000;
inline constexpr int64_t kStaleAgeSeconds = 15552000;  // 180 days
inline constexpr int64_t kLargeFileBytes = 104857600;  // 100 MiB

// The command "cleanup_suggestions": revision groups first, then the stale and the large
// proposal; `limit` none gives 8, any other value is held to 1..30.
Result<std::vector<CleanupSuggestion>> cleanup_suggestions(SharedDatabase& shared,
                                                           std::optional<int64_t> limit);

// The 20,000 most recently changed records (modified, else created, else indexed), newest
// first, among the rows that reads show (index/visible_rows.h): the rows left of a folder that
// is no longer a scan root are never proposed for moving. The database's message on any
// failure, never a partial list.
Result<std::vector<FileRecord>> load_candidate_files(Database& db);

std::vector<CleanupSuggestion> revision_group_suggestions(
    const std::vector<FileRecord>& candidates);
// `now` is the current Unix time; the cutoff is now - 180 days.
std::optional<CleanupSuggestion> stale_file_suggestions(const std::vector<FileRecord>& candidates,
                                                        int64_t now);
std::optional<CleanupSuggestion> large_file_suggestions(const std::vector<FileRecord>& candidates);

// Lower-case words of a file name's stem, without revision markers and plain numbers, at
// most five, joined by one space: "Budget_Report_2024.xlsx" gives "budget report".
std::string revision_group_key(std::string_view name);
// Each white-space separated word with its first character upper-cased, joined by one space.
std::string title_case_words(std::string_view text);
// The folder that directly holds every record, or none.
std::optional<std::string> common_parent_folder(const std::vector<FileRecord>& records);

}  // namespace pindor
