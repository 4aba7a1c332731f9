// Byte-wise text matching: substring search, and the ASCII-only lower-casing of the words that
// are compared that way (URL schemes, header values, file extensions in a filter). Names,
// paths and search words are lower-cased with unicode_lower (base/unicode.h) instead.
//
// Pure functions; safe from any thread.
#pragma once

#include <string_view>

namespace pindor {

// One character with only the ASCII letters A-Z lower-cased; every other byte is kept.
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `part` occurs in `text`, byte for byte (lower-case both first for a search that ignores
// case).
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace pindor
