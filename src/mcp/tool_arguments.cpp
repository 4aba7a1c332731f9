#include "mcp/tool_arguments.h"

#include <algorithm>
#include <limits>

namespace pindor::mcp {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at `at` and its length in bytes; the text is valid UTF-8 (the
// JSON reader checked it), a stray byte counts as a one-byte non-space.
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  size_t length = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) return {0xFFFD, 1};
  if (length == 1) return {b0 < 0x80 ? b0 : 0xFFFD, 1};
  char32_t c = b0 & (0x7F >> length);
  for (size_t i = 1; i < length; ++i)
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {c, length};
}

// The start of the code point that ends right before `end`.
size_t start_before(std::string_view text, size_t end) {
  size_t at = end - 1;
  while (at > 0 && end - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, length] = decode_at(text, begin);
    if (!is_white_space(c)) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t at = start_before(text, end);
    const auto [c, length] = decode_at(text, at);
    if (at + length != end || !is_white_space(c)) break;
    end = at;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> text_argument(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_unicode_space(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

int64_t limit_argument(const Json& arguments, int64_t fallback, int64_t maximum) {
  int64_t limit = fallback;
  if (arguments.is_object()) {
    const auto it = arguments.find("limit");
    if (it != arguments.end()) {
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
