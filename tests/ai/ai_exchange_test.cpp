#include "ai/ai_exchange.h"

#include <gtest/gtest.h>

#include "ai_test_support.h"

namespace pindor {
namespace {

TEST(ResponsesEnvelopeTest, KeysSortedCompactTwoMessages) {
  const ResponsesPrompt prompt{"sys", "user \"q\"\nnext", "demo",
                               Json{{"type", "object"}, {"additionalProperties", false}}};
  EXPECT_EQ(responses_envelope("gpt-x", prompt).dump(),
            R"({"input":[{"content":"sys","role":"system"},{"content":"user \"q\"\nnext",)"
            R"("role":"user"}],"model":"gpt-x","reasoning":{"effort":"low"},"text":{"format":)"
            R"({"name":"demo","schema":{"additionalProperties":false,"type":"object"},)"
            R"("strict":true,"type":"json_schema"}}})");
}

TEST(OpenAiSuccessResponseTest, OnlyTwoHundredsPass) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {200, "{}", ""},
      {299, "", ""},
      {199, "early", "AI request failed with 199 <unknown status code>: early"},
      {300, "choose", "AI request failed with 300 Multiple Choices: choose"},
      {404, "no such path", "AI request failed with 404 Not Found: no such path"},
      {429, "slow down", "AI request failed with 429 Too Many Requests: slow down"},
      {500, "", "AI request failed with 500 Internal Server Error: "},
      {599, "x", "AI request failed with 599 <unknown status code>: x"},
      {502, "bad \xFF byte", "AI request failed with 502 Bad Gateway: bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    platform::HttpReply reply{c.status, "text/plain", c.body};
    auto checked = openai_success_response(reply);
    if (c.error.empty()) {
      ASSERT_TRUE(checked.ok()) << c.status;
      EXPECT_EQ(*checked->body, c.body);
    } else {
      ASSERT_FALSE(checked.ok()) << c.status;
      EXPECT_EQ(checked.error(), c.error);
    }
  }
  platform::HttpReply unreadable{503, "", fail("error reading response body: timed out")};
  auto checked = openai_success_response(unreadable);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(),
            "AI request failed with 503 Service Unavailable: OpenAI did not return an error body.");
}

TEST(ExtractOpenAiTextTest, FirstStringInDocumentOrder) {
  struct Case {
    const char* document;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"({"output_text": "top", "output": [{"content": [{"text": "inner"}]}]})", "top"},
      {R"({"output_text": ""})", ""},
      {R"({"output_text": 5, "output": [{"content": [{"text": "inner"}]}]})", "inner"},
      {R"({"output": [{"type": "reasoning"}, {"content": [{"text": "second"}]}]})", "second"},
      {R"({"output": [{"content": [{"text": {"a": 1}, "output_text": "alt"}]}]})", "alt"},
      {R"({"output": [{"content": [null, 3, {"text": null}, {"text": "late"}]}]})", "late"},
      {R"({"output": [{"content": [{"text": "a"}, {"text": "b"}]}]})", "a"},
      {R"({"output": [{"content": {"text": "not an array"}}]})", std::nullopt},
      {R"({"output": {"content": []}})", std::nullopt},
      {R"(["output_text"])", std::nullopt},
      {R"({"id": "resp"})", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_openai_text(Json::parse(c.document)), c.text) << c.document;
  }
}

TEST(ParseRecordJsonTest, WholeTextOneValueAndNoRepeatedKeys) {
  EXPECT_TRUE(parse_record_json(" \n{\"a\": 1}\t ").ok());
  EXPECT_TRUE(parse_record_json("[1, 2]").ok());

  auto twice = parse_record_json(R"({"a": 1, "b": {"c": 1, "c": 2}})");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "duplicate field `c`");
  // The same key in two sibling objects is no repeat.
  EXPECT_TRUE(parse_record_json(R"([{"a": 1}, {"a": 2}])").ok());

  for (const char* bad : {"", "   ", "{\"a\": 1} x", "{\"a\": 1}{}", "{'a': 1}", "nul"}) {
    auto r = parse_record_json(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
  }
}

class AiReplyNestingTest : public testing::AiEnvTest {};

// A reply nested a hundred thousand levels deep was read whole, and a feature that keeps or
// writes out its record then overflowed the stack copying it; now the reader stops at 128.
TEST_F(AiReplyNestingTest, ADeeplyNestedReplyIsRefusedWithoutACrash) {
  std::string body;  // what the server answers, set per case
  testing::HttpTestServer server(
      [&](const testing::HttpTestRequest&) { return testing::json_response(body); });
  const AiTransport transport = transport_to(server);
  Json kept;  // the reader keeps a copy of the record, as the features do
  const AiReplyReader keep = [&](const Json& record) -> Status {
    kept = record;
    return {};
  };
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Route {
    std::string name;
    std::function<std::string(int depth)> body;
    std::function<Status()> exchange;
    std::string error;  // the failure's start for a refused depth
  };
  const std::vector<Route> routes = {
      {"hosted record", nested,
       [&] {
         return hosted_exchange({server.url(""), "t"}, "/x", OrderedJson::object(), keep,
                                transport);
       },
       "Could not read Pindor AI response: error decoding response body: recursion limit "
       "exceeded at line 1 column 128"},
      {"answer text", [&](int depth) { return testing::responses_reply(nested(depth)); },
       [&] {
         return responses_exchange({"sk", "m"}, {}, keep, "Could not parse: {}", transport);
       },
       "Could not parse: recursion limit exceeded at line 1 column 128"},
      {"Responses document",
       [&](int depth) {
         std::string doc = testing::responses_reply("[1]");
         return doc.insert(doc.size() - 1, ",\"x\":" + nested(depth - 1));
       },
       [&] {
         return responses_exchange({"sk", "m"}, {}, keep, "Could not parse: {}", transport);
       },
       "Could not read OpenAI response: error decoding response body: recursion limit exceeded"},
  };
  for (const auto& route : routes) {
    for (const int depth : {127, 128, 100000}) {
      body = route.body(depth);
      kept = nullptr;
      const Status s = route.exchange();
      if (depth == 127) {
        EXPECT_TRUE(s.ok()) << route.name << ": " << s.error();
        EXPECT_FALSE(kept.is_null()) << route.name;
      } else {
        ASSERT_FALSE(s.ok()) << route.name << " " << depth;
        EXPECT_TRUE(s.error().starts_with(route.error)) << route.name << ": " << s.error();
      }
    }
  }
}

TEST(AiTransportTest, ProductDefaultsAreTheRealEndpointThirtySecondsAndEightMiB) {
  const AiTransport product;
  EXPECT_EQ(product.openai_responses_url, "https://api.openai.com/v1/responses");
  EXPECT_EQ(product.http.timeout, std::chrono::seconds(30));
  EXPECT_EQ(product.http.max_body_bytes, size_t{8} << 20);
}

}  // namespace
}  // namespace pindor
