/*
 * Checks the error messages and limits of parse_json_line. Each failure must name what went wrong,
 * with line and column, and messages are compared by prefix. Nesting is capped so that 127 levels
 * parse and 128 fail. Very deep input must fail at that cap rather than exhaust the stack, and
 * oversized tokens are quoted only as a short excerpt.
 */
#include "mcp/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace pindor::mcp {
namespace {

// Gives depth opening brackets and then as many closing ones, so nested(2) is "[[]]", two levels
// deep.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReaderTest, FaultsAreDescribedWithTheirPosition) {
  const struct {
    std::string line;
    std::string description;  // prefix of the message
  } cases[] = {
      {"x",
       "syntax error while parsing value - invalid literal; last read: 'x' at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"[1,", "EOF while parsing a value"},
      {"[1", "EOF while parsing a list"},
      {"", "EOF while parsing a value"},
      {nested(128), "recursion limit exceeded at line 1 column 128"},
      // Brackets inside texts do not count.
      {"{\"k\":\"[[[\\\"\",\"v\":" + std::string(127, '['),
       "recursion limit exceeded at line 1 column 144"},
  };
  // In the string case, the text before the brackets is 17 characters, so the 127th bracket sits
  // at column 144 and, with the enclosing object, is the 128th level. The brackets inside the
  // string add no depth.
  for (const auto& c : cases) {
    auto parsed = parse_json_line(c.line);
    ASSERT_FALSE(parsed.ok()) << c.line;
    EXPECT_EQ(parsed.error().substr(0, c.description.size()), c.description) << c.line;
  }
}

TEST(JsonReaderTest, ReadsUpToTheNestingLimitAndAllowsWhitespace) {
  EXPECT_TRUE(parse_json_line(nested(127)).ok());
  // The id is UINT64_MAX, which must come back exact rather than rounded through a double. Leading
  // space and tab, and a trailing carriage return and space, count as whitespace around the value.
  auto object = parse_json_line(" \t{\"id\": 18446744073709551615, \"x\": [{}]}\r ");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ((*object)["id"].get<uint64_t>(), UINT64_MAX);
}

TEST(JsonReaderTest, HostileNestingDoesNotOverflowTheStack) {
  for (const char* open : {"[", "{\"a\":"}) {
    std::string line;
    // 100000 openers nest far past the cap, so the error must come from the cap itself.
    for (int i = 0; i < 100000; ++i) line += open;
    auto parsed = parse_json_line(line);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().rfind("recursion limit exceeded", 0), 0u) << parsed.error();
  }
}

TEST(JsonReaderTest, AHugeBadTokenIsNotEchoedWhole) {
  // A string of one mebibyte with no closing quote: the message may quote only a short part of it.
  const std::string line = "\"" + std::string(1 << 20, 'a');  // string never closed
  auto parsed = parse_json_line(line);
  ASSERT_FALSE(parsed.ok());
  EXPECT_LT(parsed.error().size(), 400u);
}

// Only "last read: '...'" excerpts were cut: a number of megabytes came back whole in
// "number overflow parsing '111...'".
TEST(JsonReaderTest, AParseErrorOnAHugeNumberIsNotEchoedWhole) {
  for (const std::string& line :
       {std::string(1 << 20, '1'), "{\"params\":" + std::string(1 << 20, '9') + "}"}) {
    auto parsed = parse_json_line(line);
    ASSERT_FALSE(parsed.ok());
    EXPECT_TRUE(parsed.error().starts_with("number overflow parsing '111") ||
                parsed.error().starts_with("number overflow parsing '999"))
        << parsed.error().substr(0, 200);
    EXPECT_LT(parsed.error().size(), 200u) << parsed.error().substr(0, 200);
    // The excerpt must end in "..." to show it was cut, and still give the position after it.
    EXPECT_NE(parsed.error().find("...' at line 1 column "), std::string::npos)
        << parsed.error().substr(0, 200);
  }
}

}  // namespace
}  // namespace pindor::mcp
