#include "core/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pindor {
namespace {

// The shared reader builds values itself; what nlohmann's own reader gives is the reference,
// keys in received order for an ordered value, a repeated key keeping its first place and its
// last value.
TEST(JsonTextTest, ValuesAreThoseOfNlohmannsOwnReader) {
  for (const std::string text :
       {R"({"b":1,"a":[true,null,{"c":"x","b":2.5}],"b":{"z":[]},"e":-7})", R"([[],{},""])",
        R"("text")", R"(18446744073709551615)", R"({"k":1,"k":2,"k":{"k":[1]}})"}) {
    auto ordered = parse_json_text<OrderedJson>(text);
    ASSERT_TRUE(ordered.ok()) << text << ": " << ordered.error();
    EXPECT_EQ(ordered->dump(), OrderedJson::parse(text).dump()) << text;
    auto sorted = parse_json_text<Json>(text);
    ASSERT_TRUE(sorted.ok()) << text << ": " << sorted.error();
    EXPECT_EQ(sorted->dump(), Json::parse(text).dump()) << text;
  }
}

TEST(JsonTextTest, FaultsAreRefusedWithTheirDescription) {
  const struct {
    std::string text;
    JsonTextOptions options;
    std::string error;
  } cases[] = {
      {R"({"a":{"b":1,"b":2}})", {.refuse_repeated_keys = true}, "duplicate field `b`"},
      {std::string("{}\0{}", 5), {}, "trailing characters at line 1 column 3"},
      {std::string(128, '[') + std::string(128, ']'),
       {},
       "recursion limit exceeded at line 1 column 128"},
      {"nul", {}, "parse error at line 1, column 4: syntax error while parsing value"},
  };
  for (const auto& c : cases) {
    auto read = parse_json_text<Json>(c.text, c.options);
    ASSERT_FALSE(read.ok()) << c.error;
    EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
  }
  EXPECT_TRUE(parse_json_text<Json>(R"([{"a":1},{"a":2}])", {.refuse_repeated_keys = true}).ok());
}

// The excerpt ended at the first "'; expected " after its opening quote, which the bad token
// itself can hold: the whole token, of a megabyte say, then came back in the message.
TEST(JsonTextTest, AnExcerptHoldingTheEndMarkerIsStillCut) {
  const std::string big(1 << 16, 'b');
  const struct {
    std::string text;
    std::string ending;  // how the shortened message ends
  } cases[] = {
      // The issue's line: a string with a bad escape, as a value and as an object key.
      {"\"a'; expected " + big + "\\q\"", "...'"},
      {"{\"a'; expected " + big + "\\q\":1}", "...'; expected string literal"},
      // The token ends like a message that names what it expected: ambiguous, still short.
      {"\"" + big + "'; expected '[", "...'; expected '['"},
      {"\"x; last read: '" + big + "\\q\"", "...'"},
      {"\"a'; expected " + big + "\\q", "...'"},
  };
  for (const auto& c : cases) {
    auto read = parse_json_text<Json>(c.text);
    ASSERT_FALSE(read.ok());
    const std::string& message = read.error();
    EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
    EXPECT_TRUE(message.ends_with(c.ending)) << message.substr(0, 300);
    const size_t from = message.find("last read: '") + 12;
    const size_t cut = message.find("...", from);
    ASSERT_NE(cut, std::string::npos) << message.substr(0, 300);
    EXPECT_LE(cut - from, 80u) << message;
  }
  // A short token holding the marker stays whole.
  auto read = parse_json_text<Json>("\"a'; expected b\\q\"");
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().ends_with("last read: '\"a'; expected b\\q'")) << read.error();
}

}  // namespace
}  // namespace pindor
