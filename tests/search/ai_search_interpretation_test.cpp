/*
 * Tests ai_interpret_search, which turns a free-text file-search description into keywords, file
 * extensions and a rough time by asking either a hosted service or OpenAI. Each test sets
 * environment variables through the AiEnvTest fixture to choose the provider, aims the transport
 * at a local HttpTestServer, and then checks the returned interpretation or error text and the
 * requests the server recorded. When the hosted base address is set, that service is asked even if
 * an OpenAI key exists. With no hosted address, a usable key sends the request to OpenAI. The
 * cases cover blank input, cleaning of answers, strict decoding, failures by phase, the body cap,
 * address checks and keeping credentials out of every message.
 */
#include "search/ai_search_interpretation.h"

#include <gtest/gtest.h>

#include "ai/ai_config.h"
#include "ai/ai_test_support.h"

namespace pindor {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::HttpTestServer;
using testing::json_response;
using testing::responses_reply;

// Adds helpers for aiming the hosted provider at a test server and for building canned replies, on
// top of the environment handling that AiEnvTest provides.
class AiInterpretSearchTest : public testing::AiEnvTest {
 protected:
  // The hosted service at `server`.
  void use_hosted(const HttpTestServer& server) {
    set("LUMICOR_API_BASE_URL", server.url("/prod/"));
  }
  // A server that answers every request with `response`.
  static HttpTestServer::Handler always(HttpTestResponse response) {
    // The reply is captured by value, so every request gets an identical copy of it, however many
    // arrive.
    return [response](const HttpTestRequest&) { return response; };
  }
  // Builds a reply that can be held back: delay postpones the whole reply, and after, when set,
  // stops sending once that many body bytes are out. This lets a client time-out fire in a known
  // phase, either before the headers arrive or while the body is being read.
  static HttpTestResponse stalled(int status, std::chrono::milliseconds delay = 0ms,
                                  std::optional<size_t> after = std::nullopt) {
    HttpTestResponse r = json_response(R"({"keywords": null, "extensions": []})", status);
    r.delay = delay;
    r.stall_after_body_bytes = after;
    return r;
  }
};

// The schema the OpenAI request must carry, in the key order the serialized request uses.
// OpenAiRequestCarriesTheEnvelope splices it into the expected body, so any change to wording or
// field order fails there.
constexpr const char* kSchemaJson =
    R"({"additionalProperties":false,"properties":{"extensions":{"description":)"
    R"("Likely file extensions without dots, lowercase.","items":{"type":"string"},)"
    R"("type":"array"},"keywords":{"description":"Short comma-separated practical )"
    R"(filename/project terms. Exclude date words and generic words.","type":["string",)"
    R"("null"]},"rough_time":{"enum":["today","yesterday","last week","last month",null],)"
    R"("type":["string","null"]}},"required":["keywords","extensions","rough_time"],)"
    R"("type":"object"})";

// Every description here counts as blank. The hosted provider is never asked and the empty
// interpretation comes back. With no provider at all, the call still succeeds instead of giving
// the not-available error that a real description gets.
TEST_F(AiInterpretSearchTest, BlankDescriptionAsksNobody) {
  HttpTestServer server(always(json_response("{}")));
  for (const char* description : {"", "   ", "\t\n\xC2\xA0"}) {
    use_hosted(server);
    auto hosted = ai_interpret_search(description, transport_to(server));
    ASSERT_TRUE(hosted.ok()) << hosted.error();
    // The empty interpretation serializes keywords and rough_time as null and extensions as an
    // empty array, in that key order.
    EXPECT_EQ(to_json(*hosted).dump(), R"({"keywords":null,"extensions":[],"rough_time":null})");

    set("LUMICOR_API_BASE_URL", "");  // and no OpenAI key: no provider is usable
    auto none = ai_interpret_search(description, transport_to(server));
    ASSERT_TRUE(none.ok()) << none.error();
  }
  // One server serves every round, so this proves that no round sent anything.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AiInterpretSearchTest, HostedRequestAndCleanedAnswer) {
  HttpTestServer server(always(json_response(
      R"({"keywords": " bridge, pier ", "extensions": [" .PDF", "..Dwg", "", "  ", ". pdf",)"
      R"( "pdf", "PDF", "\u00C9PS"], "rough_time": "this week", "confidence": 0.9})")));
  set("LUMICOR_API_BASE_URL", "  " + server.url("/prod///") + " ");
  set("LUMICOR_APP_TOKEN", "  tok-abc ");
  set("OPENAI_API_KEY", "sk-unused");

  // The base address, token and description are all trimmed before use. The padded base with three
  // trailing slashes still yields the target /prod/ai/search/interpret, and the token goes out as
  // "Bearer tok-abc". The OpenAI key is ignored because a hosted address is set.
  auto result = ai_interpret_search("  bridge drawings\n", transport_to(server));
  ASSERT_TRUE(result.ok()) << result.error();
  // Keywords pass through as returned, outer spaces and all.
  EXPECT_EQ(result->keywords, " bridge, pier ");
  // Each extension is trimmed, has its leading dots removed and is lowercased; blanks are dropped
  // and duplicates are kept. For example, " .PDF" becomes "pdf" and "..Dwg" becomes "dwg". ". pdf"
  // becomes " pdf", because the trim comes before the dots are removed.
  EXPECT_EQ(result->extensions,
            (std::vector<std::string>{"pdf", "dwg", " pdf", "pdf", "pdf", "\xC3\xA9ps"}));
  // "this week" is kept although it is outside the schema's enum, and the unknown "confidence"
  // field is dropped without an error.
  EXPECT_EQ(result->rough_time, "this week");
  EXPECT_EQ(to_json(*result).dump(),
            R"({"keywords":" bridge, pier ","extensions":["pdf","dwg"," pdf","pdf","pdf",)"
            "\"\xC3\xA9ps\"],\"rough_time\":\"this week\"}");

  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/prod/ai/search/interpret");
  // The body carries only the trimmed description.
  EXPECT_EQ(got[0].body, R"({"description":"bridge drawings"})");
  EXPECT_EQ(got[0].header("content-type"), "application/json");
  EXPECT_EQ(got[0].header("authorization"), "Bearer tok-abc");
}

// A token that is absent, blank or holds a line break yields no authorization header at all rather
// than a broken one, and the request still goes out and succeeds.
TEST_F(AiInterpretSearchTest, NoAuthorizationWithoutAUsableToken) {
  HttpTestServer server(always(json_response(R"({"extensions": []})")));
  use_hosted(server);
  for (const std::optional<std::string>& token :
       {std::optional<std::string>(), std::optional<std::string>("   "),
        std::optional<std::string>("abc\nAuthorization: Bearer forged")}) {
    token ? set("LUMICOR_APP_TOKEN", *token) : unset("LUMICOR_APP_TOKEN");
    ASSERT_TRUE(ai_interpret_search("plans", transport_to(server)).ok());
  }
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& r : got) {
    // The dereference runs only when the expectation fails, which is exactly when a header is
    // present.
    EXPECT_FALSE(r.header("authorization").has_value()) << *r.header("authorization");
  }
}

// A missing keywords or rough_time field becomes null, but extensions is required. The
// three-element array form is accepted in field order and cleaned like the object form. Wrong
// types, duplicate fields and wrong lengths are rejected, with the decoder's own wording after a
// fixed prefix.
TEST_F(AiInterpretSearchTest, HostedAnswerIsReadStrictly) {
  struct Case {
    std::string body;
    std::string outcome;  // the interpretation as JSON, or the error message
  };
  const std::string bad = "Could not read Pindor AI response: error decoding response body: ";
  const Case cases[] = {
      {R"({"extensions": ["pdf"]})", R"({"keywords":null,"extensions":["pdf"],"rough_time":null})"},
      {R"({"keywords": null, "extensions": [], "rough_time": null})",
       R"({"keywords":null,"extensions":[],"rough_time":null})"},
      {R"({"keywords": "k", "extensions": [], "rough_time": "Yesterday"})",
       R"({"keywords":"k","extensions":[],"rough_time":"Yesterday"})"},
      {R"(["k", [".TXT"], null])", R"({"keywords":"k","extensions":["txt"],"rough_time":null})"},
      {R"({"keywords": "k"})", bad + "missing field `extensions`"},
      {R"({"extensions": null})", bad + "invalid type: null, expected a sequence"},
      {R"({"extensions": "pdf"})", bad + "invalid type: string \"pdf\", expected a sequence"},
      {R"({"extensions": [1]})", bad + "invalid type: integer `1`, expected a string"},
      {R"({"extensions": [], "keywords": 5})",
       bad + "invalid type: integer `5`, expected a string"},
      {R"({"extensions": [], "extensions": ["pdf"]})", bad + "duplicate field `extensions`"},
      {R"(["k", []])",
       bad + "invalid length 2, expected struct SearchInterpretation with 3 elements"},
      {R"("pdf")", bad + "invalid type: string \"pdf\", expected struct SearchInterpretation"},
  };
  for (const auto& c : cases) {
    HttpTestServer server(always(json_response(c.body)));
    use_hosted(server);
    auto r = ai_interpret_search("x", transport_to(server));
    EXPECT_EQ(r.ok() ? to_json(*r).dump() : r.error(), c.outcome) << c.body;
  }
  // Empty, truncated, trailing-data and HTML bodies all fail as parse errors. Only the prefix is
  // compared, because the position text that follows varies.
  for (const char* malformed : {"", "{", "{\"extensions\": []} trailing", "<html>busy</html>"}) {
    HttpTestServer server(always(json_response(malformed)));
    use_hosted(server);
    auto r = ai_interpret_search("x", transport_to(server));
    ASSERT_FALSE(r.ok()) << malformed;
    EXPECT_EQ(r.error().rfind(bad + "parse error at line ", 0), 0u) << r.error();
  }
}

TEST_F(AiInterpretSearchTest, HostedFailuresByPhase) {
  // The redirect target; the check at the end shows that the redirect is reported as a failure and
  // never followed.
  HttpTestServer elsewhere(always(json_response(R"({"extensions": ["pdf"]})")));
  HttpTestResponse redirect = json_response("moved", 302);
  redirect.headers.emplace_back("Location", elsewhere.url("/prod/ai/search/interpret"));

  struct Case {
    HttpTestResponse response;
    // The port is known only once each server has started, so the placeholder is filled in per
    // case.
    std::string error;  // "{url}" stands for the request's address
  };
  // A non-2xx status gives its code, reason and raw body, and an empty body leaves a trailing ":
  // ". Held-back headers fail while sending. A stall inside a 200 body fails while reading. A
  // stall inside an error body replaces the body with fixed text.
  const Case cases[] = {
      {redirect, "AI request failed with 302 Found: moved"},
      {json_response("nothing here", 404), "AI request failed with 404 Not Found: nothing here"},
      {json_response("", 500), "AI request failed with 500 Internal Server Error: "},
      {json_response("{\"error\":\"busy\"}", 503),
       "AI request failed with 503 Service Unavailable: {\"error\":\"busy\"}"},
      {stalled(200, 3s),
       "Could not reach Pindor AI: error sending request for url ({url}): "
       "operation timed out"},
      {stalled(200, 0ms, 3),
       "Could not read Pindor AI response: error reading response body: "
       "operation timed out"},
      {stalled(500, 0ms, 3),
       "AI request failed with 500 Internal Server Error: OpenAI did not return an error body."},
  };
  for (const auto& c : cases) {
    HttpTestServer server(always(c.response));
    use_hosted(server);
    // The time-out fires for the stalled replies alone, and leaves the others' headers time to
    // arrive on a busy machine.
    auto r = ai_interpret_search("x", transport_to(server, 1500ms));
    std::string expected = c.error;
    if (auto at = expected.find("{url}"); at != std::string::npos) {
      // 5 is the length of "{url}".
      expected.replace(at, 5, server.url("/prod/ai/search/interpret"));
    }
    ASSERT_FALSE(r.ok()) << expected;
    EXPECT_EQ(r.error(), expected);
    // Exactly one request per case: no failure is retried.
    EXPECT_EQ(server.requests().size(), 1u) << expected;
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AiInterpretSearchTest, RunawayReplyIsCutAtTheBodyCap) {
  // 9u << 20 is 9 MiB of spaces, past the 8 MiB cap. It is reported as a read error before any
  // parsing happens.
  HttpTestServer server(always(json_response(std::string(9u << 20, ' '))));
  use_hosted(server);
  auto r = ai_interpret_search("x", transport_to(server));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Could not read Pindor AI response: error reading response body: the body is "
            "larger than 8 MiB");
}

// The file and ftp schemes are refused by name, and an address with no scheme, or only a path,
// fails URL checking. None of these is contacted. The http case to a loopback port that nothing
// uses fails while sending, and its message names the full request URL.
TEST_F(AiInterpretSearchTest, UnusableBaseAddressesAreNotReached) {
  const std::string port = std::to_string(testing::unused_loopback_port());
  struct Case {
    std::string base;
    std::string error;
  };
  const Case cases[] = {
      {"file:///etc",
       "Could not reach Pindor AI: invalid URL: scheme \"file\" is not http or https"},
      {"ftp://127.0.0.1/prod",
       "Could not reach Pindor AI: invalid URL: scheme \"ftp\" is not "
       "http or https"},
      {"127.0.0.1:" + port, "Could not reach Pindor AI: invalid URL: Unsupported URL scheme"},
      {"/prod", "Could not reach Pindor AI: invalid URL: Bad scheme"},
      {"http://127.0.0.1:" + port + "/prod",
       "Could not reach Pindor AI: error sending request for url (http://127.0.0.1:" + port +
           "/prod/ai/search/interpret): "},
  };
  for (const auto& c : cases) {
    set("LUMICOR_API_BASE_URL", c.base);
    // No test transport is passed here, so the default transport is used.
    auto r = ai_interpret_search("x");
    ASSERT_FALSE(r.ok()) << c.base;
    // Only the prefix is compared, because the system's error text follows it.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
  }
}

TEST_F(AiInterpretSearchTest, HostedServiceWinsOverAConfiguredOpenAi) {
  HttpTestServer hosted(always(json_response(R"({"extensions": ["md"]})")));
  HttpTestServer openai(always(json_response(responses_reply(R"({"extensions": []})"))));
  use_hosted(hosted);
  set("OPENAI_API_KEY", "sk-test");
  // The transport is aimed at the OpenAI test server, yet the hosted address decides the outcome:
  // the answer comes from the hosted server, and the OpenAI server sees nothing.
  auto r = ai_interpret_search("x", transport_to(openai));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->extensions, std::vector<std::string>{"md"});
  EXPECT_EQ(hosted.requests().size(), 1u);
  EXPECT_TRUE(openai.requests().empty());
}

TEST_F(AiInterpretSearchTest, OpenAiRequestCarriesTheEnvelope) {
  HttpTestServer openai(always(json_response(responses_reply(
      R"( {"keywords": "bridge", "extensions": [".DWG"], "rough_time": "last week"} )"))));
  // The key and the model are trimmed too, and the padded output text still decodes.
  use_openai(" sk-test ");
  set("OPENAI_MODEL", " gpt-t ");
  auto r = ai_interpret_search(" bridge drawings ", transport_to(openai));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_json(*r).dump(),
            R"({"keywords":"bridge","extensions":["dwg"],"rough_time":"last week"})");

  const auto got = openai.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/v1/responses");
  EXPECT_EQ(got[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(got[0].header("content-type"), "application/json");
  // A system and a user message, the model, low reasoning effort and a strict json_schema format,
  // serialized with sorted keys. The trimmed description is embedded in the user message.
  EXPECT_EQ(got[0].body,
            std::string(R"({"input":[{"content":"Interpret a non-technical user's local file )"
                        R"(search description. Return only search filters. Do not invent )"
                        R"(exact filenames.","role":"system"},{"content":"Description: bridge )"
                        R"(drawings\n\nMap domain words to likely file types. Examples: )"
                        R"(spreadsheet/excel -> xlsx,xls,csv; CAD/drawing -> dwg,dxf; PDF -> )"
                        R"(pdf; Word/report/document -> docx,doc,pdf; photo/image -> )"
                        R"(jpg,jpeg,png. Extract useful project/filename keywords and rough )"
                        R"(date if mentioned.","role":"user"}],"model":"gpt-t","reasoning":)"
                        R"({"effort":"low"},"text":{"format":{"name":"search_interpretation",)"
                        R"("schema":)") +
                kSchemaJson + R"(,"strict":true,"type":"json_schema"}}})");
}

TEST_F(AiInterpretSearchTest, OpenAiFailures) {
  const std::string parse = "Could not parse AI search interpretation: ";
  struct Case {
    HttpTestResponse response;
    std::string error;  // a prefix of the message
  };
  // A non-JSON envelope fails as a read error, and an envelope with no text output gets its own
  // message. Text that is present, even if empty or prose, is decoded strictly under the parse
  // prefix. Error statuses and stalls behave as on the hosted path, but name OpenAI.
  const Case cases[] = {
      {json_response("not json"),
       "Could not read OpenAI response: error decoding response body: parse error at line 1"},
      {json_response(R"({"output": []})"), "OpenAI response did not include text output."},
      {json_response(R"([1, 2])"), "OpenAI response did not include text output."},
      {json_response(R"({"output_text": ""})"), parse + "parse error at line 1"},
      {json_response(responses_reply("Sure! Here you go")), parse + "parse error at line 1"},
      {json_response(responses_reply(R"("pdf")")),
       parse + "invalid type: string \"pdf\", expected struct SearchInterpretation"},
      {json_response(responses_reply(R"({"keywords": "k"})")),
       parse + "missing field `extensions`"},
      {json_response(R"({"error": {"message": "bad key"}})", 401),
       R"(AI request failed with 401 Unauthorized: {"error": {"message": "bad key"}})"},
      {stalled(200, 3s), "Could not reach OpenAI: error sending request for url (http://"},
      {stalled(200, 0ms, 2),
       "Could not read OpenAI response: error reading response body: operation timed out"},
      {stalled(429, 0ms, 2),
       "AI request failed with 429 Too Many Requests: OpenAI did not return an error body."},
  };
  for (const auto& c : cases) {
    HttpTestServer openai(always(c.response));
    use_openai();
    auto r = ai_interpret_search("x", transport_to(openai, 1500ms));  // as above
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
    EXPECT_EQ(openai.requests().size(), 1u);
  }
}

TEST_F(AiInterpretSearchTest, MissingOpenAiKeySendsNothing) {
  HttpTestServer openai(always(json_response("{}")));
  for (const std::optional<std::string>& key :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("   "), std::optional<std::string>("sk\r\nX: y")}) {
    set("LUMICOR_API_BASE_URL", "///");
    // The hosted base of only slashes counts as no hosted address, so the key alone decides. A key
    // that is absent, empty, blank or holds a line break makes the call unavailable, and nothing
    // is sent.
    key ? set("OPENAI_API_KEY", *key) : unset("OPENAI_API_KEY");
    auto r = ai_interpret_search("drawings", transport_to(openai));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "AI assistance is not available right now.");
  }
  EXPECT_TRUE(openai.requests().empty());
}

// A build without a hosted address and no LUMICOR_API_BASE_URL: the OpenAI path and its
// messages apply, as when the variable is set blank.
TEST_F(AiInterpretSearchTest, NoMadeUpServiceAddressLeavesTheChoiceToOpenAi) {
  // This is only meaningful when the build's default hosted address is empty; otherwise that
  // default would be asked instead.
  if (!kDefaultLumicorApiBaseUrl.empty()) GTEST_SKIP() << "this build names a hosted address";
  HttpTestServer openai(always(json_response(responses_reply(R"({"extensions": ["pdf"]})"))));
  auto none = ai_interpret_search("drawings", transport_to(openai));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "AI assistance is not available right now.");
  EXPECT_TRUE(openai.requests().empty());

  set("OPENAI_API_KEY", "sk-test");
  auto asked = ai_interpret_search("drawings", transport_to(openai));
  ASSERT_TRUE(asked.ok()) << asked.error();
  const auto got = openai.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/v1/responses");
}

TEST_F(AiInterpretSearchTest, KeysAndTokensNeverAppearInMessagesOrOnStandardError) {
  // Both credentials carry one distinctive marker, so a single search finds a leak of either of
  // them.
  const std::string token = "tok-S3CRET-7fd1";
  const std::string key = "sk-S3CRET-91aa";
  // A service that echoes the credentials it received, in every way a reply can fail.
  const auto echo = [](int status, std::string body_prefix) {
    return [status, body_prefix](const HttpTestRequest& r) {
      return json_response(body_prefix + r.header("authorization").value_or(""), status);
    };
  };
  std::vector<std::string> messages;
  ::testing::internal::CaptureStderr();
  for (auto handler :
       {echo(401, "rejected "), echo(200, "{\"extensions\": \""), echo(200, "[1, 2, 3, \"")}) {
    HttpTestServer server(handler);
    use_hosted(server);
    set("LUMICOR_APP_TOKEN", token);
    auto hosted = ai_interpret_search("x", transport_to(server));
    if (!hosted.ok()) messages.push_back(hosted.error());
    // This confirms the credential really was sent and echoed, so finding it absent from the
    // messages later means something.
    ASSERT_EQ(server.requests().at(0).header("authorization"), "Bearer " + token);

    // The same server then answers as OpenAI; its requests are indexed 0 and 1 because each
    // handler's server is new.
    use_openai(key);
    auto openai = ai_interpret_search("x", transport_to(server));
    if (!openai.ok()) messages.push_back(openai.error());
    ASSERT_EQ(server.requests().at(1).header("authorization"), "Bearer " + key);
  }
  {
    // Here the credential sits inside well-formed output text whose keywords field has the wrong
    // type, so a decoder message quoting the content would expose it.
    HttpTestServer answer_echo([](const HttpTestRequest& r) {
      return json_response(responses_reply("{\"extensions\": [], \"keywords\": 1, \"k\": \"" +
                                           r.header("authorization").value_or("") + "\"}"));
    });
    use_openai(key);
    auto r = ai_interpret_search("x", transport_to(answer_echo));
    if (!r.ok()) messages.push_back(r.error());
  }
  set("LUMICOR_API_BASE_URL", "http://user:" + token +
                                  "@127.0.0.1:" + std::to_string(testing::unused_loopback_port()) +
                                  "/p?key=" + key);
  // The credentials sit in the address's user part and query; the failure message that names the
  // URL must still leave them out.
  auto refused = ai_interpret_search("x");
  if (!refused.ok()) messages.push_back(refused.error());
  // Standard error is checked too, which covers any logging on the failure paths.
  const std::string err = ::testing::internal::GetCapturedStderr();

  // Requires at least seven failure messages, so most paths above really produced an error to
  // inspect.
  EXPECT_GE(messages.size(), 7u);
  for (const auto& m : messages) {
    EXPECT_EQ(m.find("S3CRET"), std::string::npos) << m;
  }
  EXPECT_EQ(err.find("S3CRET"), std::string::npos) << err;
}

}  // namespace
}  // namespace pindor
