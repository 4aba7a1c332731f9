#include "base/unicode.h"

#include <gtest/gtest.h>

namespace pindor {
namespace {

TEST(SameTextIgnoringCaseAndForm, CaseAndUnicodeFormOnly) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"budget.xlsx", "budget.xlsx", true},
      {"Budget.XLSX", "budget.xlsx", true},
      {"R\u00e9sum\u00e9.txt", "Re\u0301sume\u0301.txt", true},  // composed, decomposed
      {"\u00c9T\u00c9.txt", "e\u0301te\u0301.txt", true},
      {"Stra\u00dfe", "STRASSE", true},
      {"budget.xlsx", "budget.xlsx ", false},
      {"budget.xlsx", "budget (1).xlsx", false},
      {"resume.txt", "r\u00e9sum\u00e9.txt", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_text_ignoring_case_and_form(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

// What a reader sees as nothing, as a blank, or as a plain letter: the classes a secret's pieces
// may be split by or written in.
TEST(UnicodeClasses, InvisibleSpaceAndCompatibilityFoldedCharacters) {
  const struct {
    char32_t c;
    bool invisible;
    bool space;
    const char* folded;
  } cases[] = {
      {U'a', false, false, "a"},
      {U'T', false, false, "t"},
      {U' ', false, true, " "},
      {U'\t', false, true, "\t"},
      {U'\u00e4', false, false, "\u00e4"},
      {U'\u00c4', false, false, "\u00e4"},
      {U'\u00df', false, false, "ss"},
      {U'\u00a0', false, true, " "},        // no-break space
      {U'\u00ad', true, false, ""},         // soft hyphen
      {U'\u200b', true, false, ""},         // zero-width space: no White_Space
      {U'\u200d', true, false, ""},         // zero-width joiner
      {U'\u200e', true, false, ""},         // left-to-right mark
      {U'\u2060', true, false, ""},         // word joiner
      {U'\ufeff', true, false, ""},         // byte order mark
      {U'\ufe0f', true, false, ""},         // variation selector (Mn, default ignorable)
      {U'\U000e0041', true, false, ""},     // tag letter
      {U'\u2009', false, true, " "},        // thin space
      {U'\u2028', false, true, "\u2028"},   // line separator
      {U'\u3000', false, true, " "},        // ideographic space
      {U'\uff34', false, false, "t"},       // fullwidth T
      {U'\uff14', false, false, "4"},       // fullwidth 4
      {U'\uff0d', false, false, "-"},       // fullwidth hyphen-minus
      {U'\U0001d42d', false, false, "t"},   // mathematical bold t
      {U'\u3042', false, false, "\u3042"},  // hiragana a
      {U'\u0301', false, false, "\u0301"},  // combining acute: visible on its letter
      {U'\U0001f511', false, false, "\U0001f511"},
  };
  for (const auto& c : cases) {
    const auto code = static_cast<unsigned>(c.c);
    EXPECT_EQ(is_invisible_char(c.c), c.invisible) << std::hex << code;
    EXPECT_EQ(is_unicode_space(c.c), c.space) << std::hex << code;
    EXPECT_EQ(casefold_compat_char(c.c), c.folded) << std::hex << code;
  }
}

}  // namespace
}  // namespace pindor
