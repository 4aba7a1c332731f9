// The one decoder and the one trim, split and lower-case of the program, on one table of texts:
// every Unicode white-space character, characters that look blank but are not white space, and
// invalid UTF-8, where the former hand-written copies disagreed (one read a stray byte as the
// start of a longer character, and so took the white space after it for part of it).
#include "base/search_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"

namespace pindor {
namespace {

// Every character with the White_Space property.
const std::vector<std::string> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

TEST(TextTable, EveryWhiteSpaceCharacterIsTrimmedAndSplitsWords) {
  for (const std::string& space : kWhiteSpace) {
    SCOPED_TRACE(::testing::PrintToString(space));
    EXPECT_EQ(trim_white_space(space + "a" + space + "b" + space), "a" + space + "b");
    EXPECT_EQ(split_white_space(space + "a" + space + space + "b"),
              (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(trim_white_space(space + space), "");
    EXPECT_EQ(char_count(space), 1u);
  }
}

TEST(TextTable, TrimSplitAndCountAgreeOnValidAndInvalidText) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string trimmed;
    std::vector<std::string> words;
    size_t chars;
  };
  const Case cases[] = {
      {"", "", {}, 0},
      {"  report  ", "report", {"report"}, 10},
      {" caf\xC3\xA9 cr\xC3\xA8me ",
       "caf\xC3\xA9 cr\xC3\xA8me",
       {"caf\xC3\xA9", "cr\xC3\xA8me"},
       12},
      // Look blank, are not white space: zero-width space, word joiner, BOM, Mongolian vowel
      // separator (no longer white space since Unicode 6.3).
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", {"\xE2\x80\x8Bx"}, 2},
      {"x\xE2\x81\xA0", "x\xE2\x81\xA0", {"x\xE2\x81\xA0"}, 2},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}, 2},
      {"\xE1\xA0\x8E", "\xE1\xA0\x8E", {"\xE1\xA0\x8E"}, 1},
      // A stray lead byte before white space: one invalid character, and the space after it
      // stays white space.
      {" \xE2 a ", "\xE2 a", {"\xE2", "a"}, 5},
      {"\xF0\x9F \xC2\xA0", "\xF0\x9F", {"\xF0\x9F"}, 3},
      // A lone continuation byte and a truncated character at the end.
      {"\x80 x \xC3", "\x80 x \xC3", {"\x80", "x", "\xC3"}, 5},
      // An invalid byte inside a word keeps the word whole.
      {"a\xFF"
       "b c",
       "a\xFF"
       "b c",
       {"a\xFF"
        "b",
        "c"},
       5},
      // Overlong and surrogate encodings of white space are no white space.
      {"\xC0\xA0x", "\xC0\xA0x", {"\xC0\xA0x"}, 3},
      {"\xED\xA0\x80 ", "\xED\xA0\x80", {"\xED\xA0\x80"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    std::vector<std::string> words;
    for (std::string_view w : split_white_space(c.text)) words.emplace_back(w);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(char_count(c.text), c.chars);
  }
}

TEST(TextTable, DecoderReadsEachMaximalInvalidSubpartAsOneReplacement) {
  struct Case {
    std::string text;
    std::vector<char32_t> code_points;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x84", {U'a', U'é', U'€', U'\U0001F4C4'}},
      {"\xE2\x82x", {0xFFFD, U'x'}},                           // truncated three-byte character
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // a surrogate
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},                          // overlong
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
      {"\xF0\x9F\x93", {0xFFFD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    std::vector<char32_t> read;
    std::string replaced;
    for (size_t i = 0; i < c.text.size();) {
      const DecodedChar d = decode_utf8_at(c.text, i);
      read.push_back(d.code_point);
      replaced += d.valid ? c.text.substr(i, d.length) : "\xEF\xBF\xBD";
      i += d.length;
    }
    EXPECT_EQ(read, c.code_points);
    EXPECT_EQ(replaced, lossy_utf8(c.text));  // the same reading as the lossy conversion
  }
}

TEST(TextTable, LowerCaseMapsFullyAndReplacesInvalidBytes) {
  struct Case {
    std::string text;
    std::string lower;
  };
  const Case cases[] = {
      {"REPORT.PDF", "report.pdf"},
      {"@[`{Z", "@[`{z"},                        // the ASCII characters beside the letters stay
      {"\xC3\x84RGER", "\xC3\xA4rger"},          // Ä
      {"\xC4\xB0", "i\xCC\x87"},                 // İ: i and a combining dot
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},  // final capital sigma
      {"A\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},
  };
  std::string reused = "a longer text that was lower-cased before";
  for (const Case& c : cases) {
    EXPECT_EQ(unicode_lower(c.text), c.lower) << ::testing::PrintToString(c.text);
    unicode_lower_into(c.text, reused);
    EXPECT_EQ(reused, c.lower) << ::testing::PrintToString(c.text);
  }
}

TEST(TextTable, TrimNonAlphanumericKeepsLettersNumbersAndInvalidBytesOut) {
  EXPECT_EQ(trim_non_alphanumeric("\"report,\""), "report");
  EXPECT_EQ(trim_non_alphanumeric("(\xE2\x85\xA0)"), "\xE2\x85\xA0");  // Roman numeral one
  EXPECT_EQ(trim_non_alphanumeric("\xFF"
                                  "a\xFF"),
            "a");
  EXPECT_EQ(trim_non_alphanumeric("--"), "");
}

}  // namespace
}  // namespace pindor
