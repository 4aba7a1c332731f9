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

}  // namespace
}  // namespace pindor
