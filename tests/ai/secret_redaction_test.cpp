#include "ai/secret_redaction.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "ai/ai_exchange.h"
#include "ai_test_support.h"

namespace pindor {
namespace {

using testing::HttpTestRequest;
using testing::HttpTestResponse;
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
      // A lone half of a pair, or one of another character, spells nothing (and leaves no run
      // of 8 characters of the secret on either side).
      {"schlüssel-äöü", R"(key schl\u00fdssel-äö)", R"(key schl\u00fdssel-äö)"},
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

// The longest run of the secret's characters that `text` shows as they are.
size_t longest_run_shown(const std::string& text, const std::string& secret) {
  size_t longest = 0;
  for (size_t from = 0; from < secret.size(); ++from) {
    for (size_t n = secret.size() - from; n > longest; --n) {
      if (text.find(secret.substr(from, n)) != std::string::npos) {
        longest = n;
        break;
      }
    }
  }
  return longest;
}

// A reply holding the token with a control character inside showed 16 of its 20 characters in
// the reader's "last read" excerpt, and a token split by a line break was shown in two halves:
// only a whole secret was looked for. Every run of 8 or more of its characters is hidden now,
// in every spelling, line breaks between them passed over (a token split by one is hidden
// whole); shorter pieces (less than any secret that is looked for) stay.
TEST(SecretRedactor, PartsOfASecretCutByAControlCharacterOrALineBreakWereShown) {
  const std::string token = "sk-A1b2C3d4E5f6G7h8J";
  SecretRedactor r;
  r.add(token);
  const std::pair<std::string, std::string> cases[] = {
      {"last read: '\"sk-A1b2C3d4E5f6G<U+0001>'", "last read: '\"[redacted]<U+0001>'"},
      {"sent sk-A1b2C3d\n4E5f6G7h8J.", "sent [redacted]."},
      {"sent sk-A1b2C3d\r\n4E5f6G7h8J.", "sent [redacted]."},
      {"sent sk-A\n1b2C3d4E5f6G7h8J", "sent [redacted]"},
      {"the end 5f6G7h8J", "the end [redacted]"},
      {"the end f6G7h8J", "the end f6G7h8J"},
      {"escaped sk-A1b2C3d4\u0045\n5f6G7h8J", "escaped [redacted]"},
      {"cut sk-A1b2C3d4...", "cut [redacted]..."},
      // base64 of the token wrapped by a line break, as MIME writes it.
      {"Basic c2stQTFiMkMz\nZDRFNWY2RzdoOEo=", "Basic [redacted]o="},
      {"nothing secret here: sk-A and 8J", "nothing secret here: sk-A and 8J"},
  };
  for (const auto& [echoed, shown] : cases) EXPECT_EQ(r.redact(echoed), shown) << echoed;
  // A non-ASCII secret's runs are counted in characters and never cut one in two.
  SecretRedactor wide;
  wide.add("schlüssel-äöü-1234");
  EXPECT_EQ(wide.redact("k schlüssel-ä\n"), "k [redacted]\n");
  EXPECT_EQ(wide.redact("k schlüss\n"), "k schlüss\n");
  EXPECT_EQ(wide.redact("k hlüssel-\n"), "k [redacted]\n");
}

// The user name of a base address's credentials is no secret: its words stay readable.
TEST(SecretRedactor, UserNameBesideAPasswordIsNotHiddenInPieces) {
  SecretRedactor r;
  r.add_url_credentials("https://administrator:Sup3rSecretPw@ai.example/");
  EXPECT_EQ(r.redact("ask the administrator"), "ask the administrator");
  EXPECT_EQ(r.redact("administrator:Sup3rSecretPw"), "[redacted]");
  EXPECT_EQ(r.redact("pw Sup3rSecr"), "pw [redacted]");
}

class HostedSecretsTest : public testing::AiEnvTest {
 protected:
  // One exchange with the hosted service at `server` and the token `token`; any reply that
  // reads counts as fine.
  static Status exchange(HttpTestServer& server, const std::string& token) {
    const auto read = [](const Json&) -> Status { return {}; };
    AiTransport transport;
    transport.http.timeout = std::chrono::seconds(5);
    return hosted_exchange({server.url("/prod"), token}, "/x", OrderedJson::object(), read,
                           transport);
  }
};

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
  auto r = exchange(server, "tok%25\\wörd-🔑-42");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "AI request failed with 401 Unauthorized: "
            R"({"error":"bad token","sent":"Bearer [redacted]"})");
}

// A hosted reply whose body holds the token with a control character inside fails to read,
// and the reader's message quoted what it had read of the token.
TEST_F(HostedSecretsTest, TokenWithAControlCharacterInsideIsNotShownInTheReadersExcerpt) {
  const std::string token = "tok_A1b2C3d4E5f6G7h8J9k0";
  HttpTestServer server([&](const HttpTestRequest&) {
    return json_response(R"({"token":")" + token.substr(0, 16) + "\x01" + token.substr(16) + "\"}",
                         200);
  });
  auto r = exchange(server, token);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("last read: '\"[redacted]<U+0001>'"), std::string::npos) << r.error();
  EXPECT_LT(longest_run_shown(r.error(), token), kShortestRedactedSecret) << r.error();
}

// `text` with every control character and line break taken out, in each spelling a body or a
// reader's excerpt gives one: itself, a JSON escape, or "<U+0001>".
std::string without_fillers(const std::string& text) {
  static const std::regex fillers(
      R"([\x00-\x1f\x7f]|\\[tnrbf]|\\u00[01][0-9a-fA-F]|<U\+00[01][0-9A-F]>)");
  return std::regex_replace(text, fillers, "");
}

// `secret` with `separator` after every `piece` of its characters.
std::string cut_into_pieces(const std::string& secret, size_t piece, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < secret.size(); i += piece) {
    if (i != 0) out += separator;
    out += secret.substr(i, piece);
  }
  return out;
}

// A 401 body that cut the token or key into pieces of seven characters or fewer with control
// characters or line breaks came back whole in pieces: only runs of eight characters as they
// stood were looked for. Both providers, plain and JSON bodies, raw and JSON-escaped fillers.
TEST_F(HostedSecretsTest, SecretCutIntoShortPiecesByControlCharactersWasShown) {
  struct Cut {
    size_t piece;
    const char* separator;
  };
  const Cut cuts[] = {{7, "\t"},  {7, "\n"},      {7, "\r\n"}, {4, "\x01"}, {1, "\x01"},
                      {7, "\\t"}, {4, "\\u0001"}, {5, "\\n"},  {3, "\x7f"}, {6, "\x1b"}};
  const std::string token = "tok-SECRET-4242-abcd";
  const std::string key = "sk-proj-A1b2C3d4E5f6G7h8";
  std::string echoed;
  bool as_json = false;
  HttpTestServer server([&](const HttpTestRequest&) {
    HttpTestResponse response =
        json_response(as_json ? R"({"error":{"message":"Invalid token: )" + echoed + R"("}})"
                              : "Invalid token: " + echoed,
                      401);
    if (!as_json) response.headers = {{"Content-Type", "text/plain"}};
    return response;
  });
  const auto read = [](const Json&) -> Status { return {}; };
  int checked = 0;
  for (const Cut& cut : cuts) {
    for (const bool json : {false, true}) {
      as_json = json;
      echoed = cut_into_pieces(token, cut.piece, cut.separator);
      const Status hosted = exchange(server, token);
      ASSERT_FALSE(hosted.ok());
      EXPECT_NE(hosted.error().find("AI request failed with 401"), std::string::npos)
          << hosted.error();
      EXPECT_LT(longest_run_shown(without_fillers(hosted.error()), token), kShortestRedactedSecret)
          << hosted.error();

      echoed = cut_into_pieces(key, cut.piece, cut.separator);
      const Status openai =
          responses_exchange({key, "gpt-test"}, {"system", "user", "schema", Json::object()}, read,
                             "{}", transport_to(server));
      ASSERT_FALSE(openai.ok());
      EXPECT_LT(longest_run_shown(without_fillers(openai.error()), key), kShortestRedactedSecret)
          << openai.error();
      // The words around the secret stay readable.
      EXPECT_NE(openai.error().find("Invalid token: "), std::string::npos) << openai.error();
      checked += 2;
    }
  }
  EXPECT_EQ(checked, 40);
}

// Ordinary words and pieces shorter than a run stay as they are; a run of eight characters
// that crosses a line break is hidden as a whole, the break with it.
TEST(SecretRedactor, FillersBetweenPiecesOfASecretArePassedOver) {
  SecretRedactor r;
  r.add("tok-SECRET-4242-abcd");
  const std::pair<std::string, std::string> cases[] = {
      {"Invalid token: tok-SEC\tRET-424\t2-abcd", "Invalid token: [redacted]"},
      {"Invalid token: tok-\x01"
       "SECR\x01"
       "ET-4\x01"
       "242-\x01"
       "abcd",
       "Invalid token: [redacted]"},
      {R"({"m":"tok-SEC\tRET-424\u00012-abcd"})", R"({"m":"[redacted]"})"},
      {"read 'tok-SEC<U+0001>RET-4'", "read '[redacted]'"},
      {"tok-SEC\n\nand more", "tok-SEC\n\nand more"},
      {"SECRET\tis a word", "SECRET\tis a word"},
      {"line one tok-S\nECRE end", "line one [redacted] end"},
      {"tok-SECRET\n", "[redacted]\n"},
  };
  for (const auto& [echoed, shown] : cases) EXPECT_EQ(r.redact(echoed), shown) << echoed;
}

}  // namespace
}  // namespace pindor
