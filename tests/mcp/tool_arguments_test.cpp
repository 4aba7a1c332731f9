/*
 * Checks the argument readers shared by the tools. text_argument trims Unicode whitespace and
 * returns nullopt for blank, missing or non-string values. limit_argument takes only whole JSON
 * integers, clamps them to 1 through the maximum, and falls back to the default otherwise.
 * extension_list keeps an array's string items as written.
 */
#include "mcp/tool_arguments.h"

#include <gtest/gtest.h>

namespace pindor::mcp {
namespace {

// Non-breaking space, ideographic space and the paragraph separator are trimmed like ASCII blanks,
// while the inner space of "plan b" stays.
TEST(ToolArgumentsTest, TextArgumentsAreTrimmedAndLenient) {
  const struct {
    const char* arguments;
    std::optional<std::string> value;
  } cases[] = {
      {R"({"q":"  plan  "})", "plan"},
      {"{\"q\":\"\\u00a0\\u3000plan b\\u2029\\t\"}", "plan b"},
      {R"({"q":" \t "})", std::nullopt},
      {R"({"q":""})", std::nullopt},
      {R"({"q":5})", std::nullopt},
      {R"({"q":["plan"]})", std::nullopt},
      {R"({"q":null})", std::nullopt},
      {R"({})", std::nullopt},
      {"{\"q\":\"\\u00e9t\\u00e9\"}", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_argument(Json::parse(c.arguments), "q"), c.value) << c.arguments;
  }
}

// 9223372036854775808 does not fit in int64, so it falls back to the default 25. INT64_MIN is
// whole and clamps to 1. 10.0 and 1e1 are not integers in JSON, so they also give 25.
TEST(ToolArgumentsTest, LimitsTakeTheDefaultUnlessWholeThenAreBounded) {
  const struct {
    const char* arguments;
    int64_t limit;
  } cases[] = {
      {R"({})", 25},
      {R"({"limit":10})", 10},
      {R"({"limit":0})", 1},
      {R"({"limit":-5})", 1},
      {R"({"limit":1000})", 200},
      {R"({"limit":9223372036854775807})", 200},
      {R"({"limit":9223372036854775808})", 25},
      {R"({"limit":-9223372036854775808})", 1},
      {R"({"limit":10.0})", 25},
      {R"({"limit":1e1})", 25},
      {R"({"limit":"10"})", 25},
      {R"({"limit":true})", 25},
      {R"({"limit":null})", 25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(limit_argument(Json::parse(c.arguments), 25, 200), c.limit) << c.arguments;
  }
}

// Empty strings and untrimmed " .XLSX" are kept unchanged. A string instead of an array, or no key
// at all, gives an empty list.
TEST(ToolArgumentsTest, ExtensionListKeepsStringsOnly) {
  EXPECT_EQ(extension_list(Json::parse(R"({"extensions":["pdf", 3, "", " .XLSX", null]})")),
            (std::vector<std::string>{"pdf", "", " .XLSX"}));
  EXPECT_TRUE(extension_list(Json::parse(R"({"extensions":"pdf"})")).empty());
  EXPECT_TRUE(extension_list(Json::parse(R"({})")).empty());
}

}  // namespace
}  // namespace pindor::mcp
