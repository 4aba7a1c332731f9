/*
 * Trims, splits and counts UTF-8 text by ICU character properties. next_char and previous_char
 * step one code point forward or back with ICU's UTF-8 macros, and trim_by uses them to walk
 * inward from both ends until its predicate keeps a character. Every returned view points into the
 * caller's text.
 */
#include "search/search_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pindor {
namespace {

// One code point read at `i` (advancing it); invalid bytes read as U+FFFD.
UChar32 next_char(std::string_view text, size_t& i) {
  UChar32 c = 0;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(text.data(), pos, static_cast<int32_t>(text.size()), c);
  i = static_cast<size_t>(pos);
  // U8_NEXT reports an ill-formed sequence as a negative value. It becomes U+FFFD, which counts as
  // neither white space nor alphanumeric.
  return c < 0 ? 0xFFFD : c;
}

// The code point that ends at `end` and where it begins.
UChar32 previous_char(std::string_view text, size_t& end) {
  UChar32 c = 0;
  int32_t pos = static_cast<int32_t>(end);
  U8_PREV(text.data(), 0, pos, c);
  end = static_cast<size_t>(pos);
  return c < 0 ? 0xFFFD : c;
}

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  // Besides alphabetic characters, numbers of the kinds Nd, Nl and No count, such as 7, Ⅻ or ½.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

template <typename Keep>
std::string_view trim_by(std::string_view text, Keep keep) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (keep(next_char(text, next))) break;
    begin = next;
  }
  size_t end = text.size();
  // The back scan stops at begin, so text with nothing to keep gives an empty view rather than
  // crossing the front scan.
  while (end > begin) {
    size_t start = end;
    if (keep(previous_char(text, start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  return trim_by(text, [](UChar32 c) { return !is_white_space(c); });
}

std::string_view trim_non_alphanumeric(std::string_view text) {
  return trim_by(text, is_alphanumeric);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  // npos marks a position between words, so runs of white space add no empty words: "  a  bc "
  // gives a and bc.
  size_t word_begin = std::string_view::npos;
  while (i < text.size()) {
    const size_t at = i;
    const bool space = is_white_space(next_char(text, i));
    if (space) {
      if (word_begin != std::string_view::npos)
        words.push_back(text.substr(word_begin, at - word_begin));
      word_begin = std::string_view::npos;
    } else if (word_begin == std::string_view::npos) {
      word_begin = at;
    }
  }
  // A word that reaches the end of the text has no space after it to close it.
  if (word_begin != std::string_view::npos) words.push_back(text.substr(word_begin));
  return words;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  size_t i = 0;
  while (i < text.size()) {
    next_char(text, i);
    ++n;
  }
  return n;
}

}  // namespace pindor
