// Character classes of text, in the Unicode sense: white space for splitting and trimming
// (search words, configuration values, tool arguments), letters and numbers for what a search
// term may begin and end with. Text is decoded with base/utf8.h: an invalid sequence is one
// U+FFFD, which is neither white space nor a letter.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pindor {

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The words of the text, split at runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text);

// The text without characters that are neither alphabetic nor numeric at either end.
std::string_view trim_non_alphanumeric(std::string_view text);

// The number of Unicode characters (code points) of UTF-8 text.
size_t char_count(std::string_view text);

}  // namespace pindor
