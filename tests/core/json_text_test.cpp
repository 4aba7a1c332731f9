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

}  // namespace
}  // namespace pindor
