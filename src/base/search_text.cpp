#include "base/search_text.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace pindor {
namespace {

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The text from its first to its last kept character. One pass forwards, so that the end is
// found with the same decoding as the start (reading backwards could split an invalid
// sequence differently).
template <typename Keep>
std::string_view trim_by(std::string_view text, Keep keep) {
  size_t begin = text.size();
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const DecodedChar c = decode_utf8_at(text, i);
    if (keep(c.code_point)) {
      if (begin == text.size()) begin = i;
      end = i + c.length;
    }
    i += c.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  return trim_by(text, [](char32_t c) { return !is_white_space(c); });
}

std::string_view trim_non_alphanumeric(std::string_view text) {
  return trim_by(text, is_alphanumeric);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t word_begin = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    const DecodedChar c = decode_utf8_at(text, i);
    if (is_white_space(c.code_point)) {
      if (word_begin != std::string_view::npos) {
        words.push_back(text.substr(word_begin, i - word_begin));
      }
      word_begin = std::string_view::npos;
    } else if (word_begin == std::string_view::npos) {
      word_begin = i;
    }
    i += c.length;
  }
  if (word_begin != std::string_view::npos) words.push_back(text.substr(word_begin));
  return words;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) i += decode_utf8_at(text, i).length;
  return n;
}

}  // namespace pindor
