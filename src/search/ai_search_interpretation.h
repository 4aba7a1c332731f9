// Turning a plain-language description of a file ("the drawings I saved last week for the
// bridge project") into search filters by asking an AI provider: keywords, likely extensions
// and a rough time word, which the interface merges into its next file search.
//
// Thread safety: no shared state; ai_interpret_search blocks for the exchange and takes no
// lock and no database connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_exchange.h"
#include "base/result.h"
#include "core/json_record.h"

namespace pindor {

struct SearchInterpretation {
  std::optional<std::string> keywords;  // comma-separated terms, as the provider wrote them
  std::vector<std::string> extensions;  // lower case, without dots
  std::optional<std::string> rough_time;

  bool operator==(const SearchInterpretation&) const = default;
};

// Keys "keywords", "extensions", "rough_time" in this order; absent texts as null.
OrderedJson to_json(const SearchInterpretation& interpretation);

// A provider's answer: an object ("extensions" required, an array of strings; "keywords" and
// "rough_time" strings, null or missing; other keys ignored) or an array of the three values.
Result<SearchInterpretation> search_interpretation_from_json(const Json& value);

// The strict JSON schema sent to OpenAI.
Json search_interpretation_schema();

// Each entry trimmed, stripped of every leading ".", lower-cased; empty ones dropped; order
// and repeats kept.
std::vector<std::string> clean_extensions(const std::vector<std::string>& extensions);

// The interpretation of `description`. A blank description gives an empty interpretation
// without reading the environment or sending anything.
Result<SearchInterpretation> ai_interpret_search(std::string_view description,
                                                 const AiTransport& transport = {});

}  // namespace pindor
