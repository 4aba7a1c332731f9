#include "ai/secret_redaction.h"

#include <gtest/gtest.h>

#include "ai/ai_exchange.h"
#include "ai_test_support.h"

namespace pindor {
namespace {

using testing::HttpTestRequest;
using testing::HttpTestServer;
using testing::json_response;

// The token's echoed forms, as a service might write it back in an error body. A base64 form
// keeps the few characters that also depend on the bytes around the secret.
TEST(SecretRedactor, SecretsInErrorTextsInEverySpelling) {
  SecretRedactor r;
  r.add("abc/DEF+ghi==");
  r.add_url_credentials("https://alice:pa%24%24word-42@ai.example/prod");
  const std::pair<std::string, std::string> cases[] = {
      {"token abc/DEF+ghi== seen", "token [redacted] seen"},
      {R"({"auth":"Bearer abc\/DEF+ghi=="})", R"({"auth":"Bearer [redacted]"})"},
      {"q=abc%2FDEF%2Bghi%3D%3D&x", "q=[redacted]&x"},
      {"q=abc%2fDEF%2bghi%3d%3d", "q=[redacted]"},
      {R"(abc\u002FDEF+ghi==)", "[redacted]"},
      {"b64 YWJjL0RFRitnaGk9PQ==", "b64 [redacted]Q=="},
      {"url-safe YWJjL0RFRitnaGk9PQ", "url-safe [redacted]Q"},
      {"inside eDphYmMvREVGK2doaT09 x", "inside eDp[redacted] x"},  // base64 of "x:" + token
      {"password pa$$word-42", "password [redacted]"},
      {"as written pa%24%24word-42", "as written [redacted]"},
      {"Basic YWxpY2U6cGEkJHdvcmQtNDI=", "Basic [redacted]I="},
      {"nothing secret here", "nothing secret here"},
  };
  for (const auto& [echoed, shown] : cases) EXPECT_EQ(r.redact(echoed), shown) << echoed;
}

// A "%" or "\" of the secret was read only as itself, so its escaped spellings showed; and
// \uXXXX was compared with one byte, so a non-ASCII secret showed JSON-escaped. Every reading
// is tried at each position now, and \uXXXX stands for its code point's UTF-8 bytes.
TEST(SecretRedactor, SecretsHoldingPercentBackslashOrNonAsciiAreFoundEscaped) {
  const struct {
    const char* secret;
    const char* echoed;
    const char* shown;
  } cases[] = {
      {"abc%defgh-1234", "key abc%defgh-1234.", "key [redacted]."},
      {"abc%defgh-1234", "key abc%25defgh-1234.", "key [redacted]."},
      {"abc%defgh-1234", R"(key abc\u0025defgh-1234.)", "key [redacted]."},
      {R"(back\slash-77)", R"(key back\slash-77.)", "key [redacted]."},
      {R"(back\slash-77)", R"({"key":"back\\slash-77"})", R"({"key":"[redacted]"})"},
      {R"(back\slash-77)", R"(key back\u005cslash-77.)", "key [redacted]."},
      {R"(back\slash-77)", R"(key back\u005Cslash-77.)", "key [redacted]."},
      {R"(back\slash-77)", "key back%5Cslash-77.", "key [redacted]."},
      // The literal reading ends one character sooner; the longer reading hides the whole.
      {R"(trailing-slash\)", R"("trailing-slash\\")", R"("[redacted]")"},
      {R"(quote"in-key-9)", R"({"k":"quote\"in-key-9"})", R"({"k":"[redacted]"})"},
      {"schlüssel-äöü", "key schlüssel-äöü.", "key [redacted]."},
      {"schlüssel-äöü", R"(key schl\u00fcssel-\u00e4\u00f6\u00fc.)", "key [redacted]."},
      {"schlüssel-äöü", R"(key schl\u00FCssel-%C3%A4\u00f6%c3%bc.)", "key [redacted]."},
      // A lone half of a pair, or one of another character, spells nothing.
      {"schlüssel-äöü", R"(key schl\u00fdssel-äöü)", R"(key schl\u00fdssel-äöü)"},
      {"emoji-😀-secret", R"(key emoji-\ud83d\ude00-secret.)", "key [redacted]."},
      {"emoji-😀-secret", R"(key emoji-\uD83D\uDE00-secret.)", "key [redacted]."},
      {"emoji-😀-secret", R"(key emoji-\ud83d-secret)", R"(key emoji-\ud83d-secret)"},
      {"emoji-😀-secret", "key emoji-%F0%9F%98%80-secret.", "key [redacted]."},
  };
  for (const auto& c : cases) {
    SecretRedactor r;
    r.add(c.secret);
    EXPECT_EQ(r.redact(c.echoed), c.shown) << c.secret << " in " << c.echoed;
  }
}

// A base address with a user name and no password sends it as Basic credentials ("user:"),
// and often that user name is the token itself; it was not hidden.
TEST(SecretRedactor, UserNameAloneOfTheBaseAddressIsASecret) {
  SecretRedactor r;
  r.add_url_credentials("https://tok%2Fen-123456@ai.example/prod");
  const std::pair<std::string, std::string> cases[] = {
      {"as written tok%2Fen-123456", "as written [redacted]"},
      {"decoded tok/en-123456", "decoded [redacted]"},
      {R"(escaped tok\/en-123456)", "escaped [redacted]"},
      {"Basic dG9rL2VuLTEyMzQ1Njo=", "Basic [redacted]o="},  // base64 of "tok/en-123456:"
      {"host ai.example", "host ai.example"},
  };
  for (const auto& [echoed, shown] : cases) EXPECT_EQ(r.redact(echoed), shown) << echoed;
}

TEST(SecretRedactor, SecretsShorterThanEightCharactersAreNotSearchedFor) {
  SecretRedactor r;
  r.add("e");
  r.add("1234567");
  r.add_url_credentials("https://u:pw@host/");
  EXPECT_EQ(r.redact("AI request failed with 401 Unauthorized: 1234567"),
            "AI request failed with 401 Unauthorized: 1234567");
  r.add("12345678");
  EXPECT_EQ(r.redact("id 12345678"), "id [redacted]");
}

class HostedSecretsTest : public testing::AiEnvTest {};

// The base address's credentials go out as a Basic header; a 401 body echoing it shows neither
// the header nor the password. A one-letter token is still sent, and the message is intact.
TEST_F(HostedSecretsTest, BasicCredentialsOfTheBaseAddressAndShortTokens) {
  HttpTestServer server([](const HttpTestRequest& r) {
    return json_response("you sent " + r.header("authorization").value_or("nothing"), 401);
  });
  const std::string base =
      "http://reader:Sup3rSecretPw@127.0.0.1:" + std::to_string(server.port()) + "/prod";
  const auto read = [](const Json&) -> Status { return {}; };
  AiTransport transport;
  transport.http.timeout = std::chrono::seconds(5);
  auto basic = hosted_exchange({base, std::nullopt}, "/x", OrderedJson::object(), read, transport);
  ASSERT_FALSE(basic.ok());
  ASSERT_TRUE(server.requests().at(0).header("authorization")->starts_with("Basic "));
  EXPECT_EQ(basic.error().find("Sup3rSecretPw"), std::string::npos) << basic.error();
  EXPECT_EQ(basic.error().find("cmVhZGVyOlN1cDNyU2VjcmV0UHc"), std::string::npos) << basic.error();

  // A user name alone goes out as "user:" in the Basic header and is hidden likewise.
  auto user_only = hosted_exchange(
      {"http://Us3rTokenOnly@127.0.0.1:" + std::to_string(server.port()) + "/prod", std::nullopt},
      "/x", OrderedJson::object(), read, transport);
  ASSERT_FALSE(user_only.ok());
  ASSERT_EQ(server.requests().at(1).header("authorization"), "Basic VXMzclRva2VuT25seTo=");
  EXPECT_EQ(user_only.error().find("VXMzclRva2VuT25seT"), std::string::npos) << user_only.error();
  EXPECT_NE(user_only.error().find("[redacted]"), std::string::npos) << user_only.error();

  auto short_token =
      hosted_exchange({server.url("/prod"), "e"}, "/x", OrderedJson::object(), read, transport);
  ASSERT_FALSE(short_token.ok());
  EXPECT_EQ(server.requests().at(2).header("authorization"), "Bearer e");
  EXPECT_EQ(short_token.error(), "AI request failed with 401 Unauthorized: you sent Bearer e");
}

// A service that echoes the header JSON-escaped, non-ASCII as \uXXXX: a token holding "%",
// a backslash, "ä" and an astral-plane character was shown in the error.
TEST_F(HostedSecretsTest, TokenEchoedJsonEscapedIsHidden) {
  HttpTestServer server([](const HttpTestRequest& r) {
    const Json sent = r.header("authorization").value_or("nothing");
    return json_response(R"({"error":"bad token","sent":)" + sent.dump(-1, ' ', true) + "}", 401);
  });
  const std::string token = "tok%25\\wörd-🔑-42";
  const auto read = [](const Json&) -> Status { return {}; };
  AiTransport transport;
  transport.http.timeout = std::chrono::seconds(5);
  auto r =
      hosted_exchange({server.url("/prod"), token}, "/x", OrderedJson::object(), read, transport);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "AI request failed with 401 Unauthorized: "
            R"({"error":"bad token","sent":"Bearer [redacted]"})");
}

}  // namespace
}  // namespace pindor
