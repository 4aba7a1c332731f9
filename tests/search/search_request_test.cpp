/*
 * Checks that search_request_from_json builds a SearchRequest from either a JSON object with named
 * fields or an array of exactly nine values in field order. It also checks that every other shape
 * or value type is refused with an exact message. Each case goes through Json::parse first, so
 * only the conversion itself is under test.
 */
#include "search/search_request.h"

#include <gtest/gtest.h>

namespace pindor {
namespace {

// A null field and an unknown key both leave the default in place. The two full cases show the
// array order: keywords, description, extensions, extension, folder_path, rough_time, date_from,
// date_to, limit.
TEST(SearchRequestFromJsonTest, AcceptedForms) {
  SearchRequest full;
  full.keywords = "tax";
  full.description = "a report";
  full.extensions = std::vector<std::string>{"pdf", "DOCX"};
  full.extension = "txt";
  full.folder_path = "/home/me";
  full.rough_time = "today";
  // The extreme 64-bit values show that both date bounds pass through unchanged, from JSON integer
  // to field.
  full.date_from = INT64_MIN;
  full.date_to = INT64_MAX;
  // The conversion accepts a negative limit, so no range rule applies at this stage.
  full.limit = -5;

  SearchRequest only_limit;
  only_limit.limit = 7;

  // Each pair holds an input text and the request it must equal; the extra key "other" with its
  // array value is ignored.
  const std::pair<const char*, SearchRequest> cases[] = {
      {R"({})", {}},
      {R"({"keywords": null, "extensions": null, "limit": null, "other": [1, 2]})", {}},
      {R"({"limit": 7, "unknown": "x"})", only_limit},
      {R"({"keywords": "tax", "description": "a report", "extensions": ["pdf", "DOCX"],
           "extension": "txt", "folder_path": "/home/me", "rough_time": "today",
           "date_from": -9223372036854775808, "date_to": 9223372036854775807, "limit": -5})",
       full},
      {R"(["tax", "a report", ["pdf", "DOCX"], "txt", "/home/me", "today",
           -9223372036854775808, 9223372036854775807, -5])",
       full},
      {R"([null, null, null, null, null, null, null, null, 7])", only_limit},
  };
  for (const auto& [text, expected] : cases) {
    auto r = search_request_from_json(Json::parse(text));
    // ASSERT ends the test here, so *r below never reads a failed result; the error text names the
    // input that broke.
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(*r, expected) << text;
  }
}

// Arrays shorter than nine name the expected count, while longer ones get "expected fewer
// elements". Roots that are neither object nor array are refused, and so are non-integer limits,
// integers past the signed 64-bit range and wrong element types.
TEST(SearchRequestFromJsonTest, RefusedForms) {
  // 1e3 is refused even though its value is whole: a floating-point literal fails the i64 check
  // and is printed as 1000.0. 9223372036854775808 is one more than INT64_MAX, so it counts as an
  // invalid value rather than an invalid type.
  const std::pair<const char*, const char*> cases[] = {
      {R"([1, 2, 3, 4, 5, 6, 7, 8])",
       "invalid length 8, expected struct SearchRequest with 9 elements"},
      {R"([null, null, null, null, null, null, null, null, null, null])",
       "invalid length 10, expected fewer elements in array"},
      {R"("report")", "invalid type: string \"report\", expected struct SearchRequest"},
      {R"(5)", "invalid type: integer `5`, expected struct SearchRequest"},
      {R"(null)", "invalid type: null, expected struct SearchRequest"},
      {R"({"limit": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"limit": 1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"limit": "10"})", "invalid type: string \"10\", expected i64"},
      {R"({"date_to": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"keywords": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"extensions": "pdf"})", "invalid type: string \"pdf\", expected a sequence"},
      {R"({"extensions": ["pdf", 1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [text, message] : cases) {
    auto r = search_request_from_json(Json::parse(text));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

}  // namespace
}  // namespace pindor
