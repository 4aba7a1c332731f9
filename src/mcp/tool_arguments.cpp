/*
 * Pulls typed values out of a tool's arguments object. A missing key, a wrong type or arguments
 * that are not an object turn into absence or a fallback, never an error.
 */
#include "mcp/tool_arguments.h"

#include <algorithm>
#include <limits>

#include "base/search_text.h"

namespace pindor::mcp {

std::optional<std::string> text_argument(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_white_space(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

int64_t limit_argument(const Json& arguments, int64_t fallback, int64_t maximum) {
  int64_t limit = fallback;
  if (arguments.is_object()) {
    const auto it = arguments.find("limit");
    if (it != arguments.end()) {
      // A non-negative JSON integer may be stored as unsigned, so that case is checked first. A
      // value above the int64 maximum, such as 18446744073709551615, keeps the fallback; a float
      // matches neither branch and does the same.
      if (it->is_number_unsigned()) {
        const auto value = it->get<uint64_t>();
        if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          limit = static_cast<int64_t>(value);
        }
      } else if (it->is_number_integer()) {
        limit = it->get<int64_t>();
      }
    }
  }
  // Example: 0 or -5 becomes 1, and 500 with a maximum of 200 becomes 200.
  return std::clamp<int64_t>(limit, 1, maximum);
}

std::vector<std::string> extension_list(const Json& arguments) {
  std::vector<std::string> extensions;
  if (!arguments.is_object()) return extensions;
  const auto it = arguments.find("extensions");
  if (it == arguments.end() || !it->is_array()) return extensions;
  for (const auto& element : *it) {
    if (element.is_string()) extensions.push_back(element.get<std::string>());
  }
  return extensions;
}

}  // namespace pindor::mcp
