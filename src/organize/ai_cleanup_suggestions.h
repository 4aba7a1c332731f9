// Organization suggestions from an AI provider over the newest indexed files.
//
// The 80 most recently changed files among those reads show (organize/cleanup_rules.h: never
// the rows left of a folder that is no longer a scan root), by name, extension, size, change
// time and folder, never the contents, are described to the hosted Pindor AI service or, when
// that is switched off, to the OpenAI Responses API. Each suggestion of the answer names files
// by their position in that list and becomes an ordinary CleanupSuggestion, which the user
// reviews and the executor runs. Nothing is moved here.
//
// Thread safety: ai_cleanup_suggestions holds the shared connection only while it reads the
// candidates and gives it back before any network access; the request blocks the caller for
// at most the transport's time-outs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_exchange.h"
#include "base/result.h"
#include "core/file_record.h"
#include "core/json_record.h"
#include "core/shared_database.h"
#include "organize/cleanup_suggestion.h"

namespace pindor {

inline constexpr size_t kAiCandidateFileCount = 80;

// One file as described to the AI.
struct BackendCandidateFile {
  uint64_t index = 0;  // position among the files sent, from 0
  std::string name;
  std::string extension;
  int64_t size_bytes = 0;
  std::optional<int64_t> modified_at;
  std::string folder;  // parent folder of the path; "" when it has none
};

struct AiSuggestion {
  std::string kind;
  std::string action;
  std::string title;
  std::string reason;
  std::optional<std::string> suggested_name;
  std::optional<std::string> suggested_folder;
  std::optional<std::string> warning;
  std::vector<uint64_t> file_indices;
};

struct AiSuggestionSet {
  std::vector<AiSuggestion> suggestions;
};

// The answer of either provider: objects (unknown keys ignored) or arrays of the fields in
// order. A file index that is not an unsigned 64-bit integer invalidates the whole answer.
Result<AiSuggestionSet> ai_suggestion_set_from_json(const Json& value);

// The first 80 candidates, numbered from 0.
std::vector<BackendCandidateFile> backend_candidates(const std::vector<FileRecord>& candidates);

// Absent: 8; otherwise clamped to 1..12.
uint64_t ai_cleanup_limit(std::optional<int64_t> limit);

// The hosted request body: {"files": [...], "limit": n}, keys in declared order.
OrderedJson backend_suggestions_request(const std::vector<BackendCandidateFile>& files,
                                        uint64_t limit);
// The OpenAI user text, with the file list pretty-printed under sorted keys.
std::string ai_cleanup_user_text(const std::vector<BackendCandidateFile>& files, uint64_t limit);
// The strict JSON schema sent to OpenAI; "maxItems" of the suggestions is `limit`.
Json ai_cleanup_schema(uint64_t limit);

// Where an AI suggestion may send files: only where the user could reach from the interface.
// A move's target folder (each file's, a relative one being taken from the file's folder) lies
// inside one of `scan_roots` (canonical paths), with no hidden folder (a name beginning with
// ".") below the root and no link on the way, and never inside `data_folder`, which holds the
// index and the stash.
struct SuggestionBounds {
  std::vector<std::string> scan_roots;
  std::optional<std::filesystem::path> data_folder;
};

// Whether `folder` (lexically normal, absolute) lies where SuggestionBounds allow.
bool within_bounds(const std::filesystem::path& folder, const SuggestionBounds& bounds);

// The suggestion at `position` of the answer as a CleanupSuggestion, over the candidate
// records that were sent. None when it selects no file, or when its suggested name or folder
// holds a NUL, or its folder a ".." component (a folder that climbs out of where the user
// expects, or a name that C path calls would cut short); when a move's target folder lies
// outside `bounds` for any of its files; and when a rename's name is empty, "." or ".." once
// cleaned (clean_file_name).
std::optional<CleanupSuggestion> ai_suggestion_to_cleanup(size_t position,
                                                          const AiSuggestion& suggestion,
                                                          const std::vector<FileRecord>& sent,
                                                          const SuggestionBounds& bounds);

// Serves the command "ai_cleanup_suggestions": at most `limit` suggestions in answer order, the
// scan roots read with the candidates and `data_folder` the application data folder.
Result<std::vector<CleanupSuggestion>> ai_cleanup_suggestions(
    SharedDatabase& shared, std::optional<int64_t> limit, const AiTransport& transport = {},
    const std::optional<std::filesystem::path>& data_folder = std::nullopt);

}  // namespace pindor
