// Lenient reading of MCP tool arguments. A malformed value never fails a call: a text of
// the wrong type is absent, a limit of the wrong type takes the tool's default.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"

namespace pindor::mcp {

// The value under `key` when it is a JSON string that is not blank after trimming, trimmed;
// none for a missing key, another JSON type or a blank text.
std::optional<std::string> text_argument(const Json& arguments, std::string_view key);

// The integer under "limit" when it is a JSON integer within the signed 64-bit range, else
// `fallback`; then held to 1..maximum.
int64_t limit_argument(const Json& arguments, int64_t fallback, int64_t maximum);

// Every string element of the array under "extensions", unchanged and in order; empty when
// the value is missing or not an array.
std::vector<std::string> extension_list(const Json& arguments);

}  // namespace pindor::mcp
