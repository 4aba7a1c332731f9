#include "base/utf8.h"

#include <gtest/gtest.h>

namespace pindor {
namespace {

TEST(Utf8Test, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in;
    std::string out;
    bool valid;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain", true},
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
      {"\xF0\x9F\x93\x84 doc", "\xF0\x9F\x93\x84 doc", true},
      {"a\xFF"
       "b",
       "a" + r + "b", false},
      {"\xC3", r, false},      // truncated at the end
      {"\xE2\x82", r, false},  // one maximal subpart, one replacement
      {"\xE2\x82x", r + "x", false},
      {"\xED\xA0\x80", r + r + r, false},          // surrogates are not UTF-8
      {"\xC0\xAF", r + r, false},                  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r, false},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace pindor
