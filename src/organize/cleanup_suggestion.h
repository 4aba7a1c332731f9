// CleanupSuggestion: one proposed organizing action (move, rename or stash a set of files),
// made by the clean-up rules or the AI service, shown by the interface and sent back whole to
// be executed.
//
// A plain value; safe to copy between threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/file_record.h"
#include "core/json_record.h"

namespace pindor {

struct CleanupSuggestion {
  std::string id;
  std::string kind;
  std::string action;  // "move", "rename" or "stash"; execution normalises any other text
  std::string title;
  std::string reason;
  std::optional<std::string> suggested_name;
  std::optional<std::string> suggested_folder;
  std::optional<std::string> warning;
  std::vector<FileRecord> files;

  bool operator==(const CleanupSuggestion&) const = default;
};

// Keys in declared order; every key present, absent optionals as null.
OrderedJson to_json(const CleanupSuggestion& suggestion);

// The object form (unknown keys ignored, optionals missing or null) or the 9-element array
// form; failures carry the JSON reader's message ("missing field `files`").
Result<CleanupSuggestion> cleanup_suggestion_from_json(const Json& value);

}  // namespace pindor
