// SearchRequest: what the search page, the quick-search view and the MCP server ask of file
// search and folder search. Every field is optional; the searches decide what an absent
// field means.
//
// A plain value type; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json_record.h"

namespace pindor {

struct SearchRequest {
  std::optional<std::string> keywords = std::nullopt;
  std::optional<std::string> description = std::nullopt;
  std::optional<std::vector<std::string>> extensions = std::nullopt;
  std::optional<std::string> extension = std::nullopt;
  std::optional<std::string> folder_path = std::nullopt;
  std::optional<std::string> rough_time = std::nullopt;
  std::optional<int64_t> date_from = std::nullopt;
  std::optional<int64_t> date_to = std::nullopt;
  std::optional<int64_t> limit = std::nullopt;

  bool operator==(const SearchRequest&) const = default;
};

// Reads a request from an object (unknown keys ignored, missing or null = absent) or from an
// array of exactly nine values in field order. Anything else fails with the reader's message:
// "invalid length 8, expected struct SearchRequest with 9 elements", "invalid type: string
// \"x\", expected struct SearchRequest", "invalid type: floating point `1.5`, expected i64".
Result<SearchRequest> search_request_from_json(const Json& value);

}  // namespace pindor
