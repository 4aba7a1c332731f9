#include "ai/secret_redaction.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "ai/ai_exchange.h"
#include "ai_test_support.h"
#include "base/utf8.h"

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

// Blanks or characters drawn as nothing between the pieces of a secret, HTML around them,
// one encoding over it, or another case: a reader still read the secret. It is hidden now, and
// so is every run of 8 of its characters; the text around it, and words that only share a
// few characters with it, stay as they were.
TEST(SecretRedactor, SecretSplitByBlanksOrInvisibleCharactersEncodedOnceOrInAnotherCase) {
  SecretRedactor r;
  r.add("tok-SECRET-4242-abcd");
  const std::pair<std::string, std::string> cases[] = {
      {"token tok\u200b-SE\u200bCRE\u200bT-4\u200b242\u200b-ab\u200bcd.", "token [redacted]."},
      {"token tok\u00ad-SE\u00adCRET\u2060-4242\u00a0-abcd", "token [redacted]"},
      {"token tok- SECR ET-4 242- abcd", "token [redacted]"},
      {"token tok-SE\n    CRET-4\n    242-ab\n    cd", "token [redacted]"},
      {"sent: tok-SECRET-4242-abcd\n    (check it)", "sent: [redacted]\n    (check it)"},
      {R"({"m":"tok\u200b-SE\u00adCRET"})", R"({"m":"[redacted]"})"},
      {"q=tok-S%E2%80%8BECRET&x", "q=[redacted]&x"},
      {"<p>Invalid token: <b>tok-SECR</b><i>ET-4242-abcd</i></p>",
       "<p>Invalid token: <b>[redacted]</i></p>"},
      {"tok-S<wbr>ECR<wbr>ET-<span class=\"k\">4242</span>", "[redacted]</span>"},
      {"&#116;&#111;&#107;&#45;&#83;&#69;&#67;&#82;&#69;&#84; rest", "[redacted] rest"},
      {"&#x74;&#x6F;&#x6b;&#x2d;&#x53;ECRET", "[redacted]"},
      {"tok-S&shy;EC&ZeroWidthSpace;RET&nbsp;-4242", "[redacted]"},
      {"hex 746f6b2d534543524554 end", "hex [redacted] end"},
      {"hex 74 6F 6B 2D 53 45 43 52 45 54", "hex [redacted]"},
      {"=74=6F=6B=2D=53=45=43=52=45=54", "[redacted]"},
      {"tok-SE=\r\nCRET-4242", "[redacted]"},
      {R"(b'\x74\x6f\x6b\x2d\x53\x45\x43\x52')", "b'[redacted]'"},
      {R"(b'tok-\xe2\x80\x8bSECRET')", "b'[redacted]'"},
      // The same escapes inside a JSON string, their backslashes escaped once more.
      {R"({"m":"b'tok-\\xe2\\x80\\x8bSECRET'"})", R"({"m":"b'[redacted]'"})"},
      {R"({"inner":"{\"t\":\"tok\\u200b-SECRET\\n\"}"})",
       R"({"inner":"{\"t\":\"[redacted]\\n\"}"})"},
      {"tok-S<!-- -->ECRET", "[redacted]"},
      {"\uff54\uff4f\uff4b\uff0d\uff33\uff25\uff23\uff32\uff25\uff34", "[redacted]"},
      {R"(\uff54\uff4f\uff4b\uff0d\uff33\uff25\uff23\uff32)", "[redacted]"},
      {"you sent tok-secret-4242-abcd", "you sent [redacted]"},
      {"tok-secret-4242-abcd (sent tok-SECRET-4242-abcd)", "[redacted] (sent [redacted])"},
      {"TOK-SECRET-4242-ABCD", "[redacted]"},
      // Fewer than 8 characters of it, and ordinary words, blanks and references.
      {"the secret 4242 is wrong", "the secret 4242 is wrong"},
      {"tok-SEC and RET", "tok-SEC and RET"},
      {"TOK-SEC, 746f6b2d534543", "TOK-SEC, 746f6b2d534543"},
      {"\uff25\uff32\uff32\uff2f\uff32\u3000\uff54\uff4f\uff4b\uff45\uff4e",
       "\uff25\uff32\uff32\uff2f\uff32\u3000\uff54\uff4f\uff4b\uff45\uff4e"},
      {"a&nbsp;b &amp; c&shy;d <br> =20 %20 \u200b", "a&nbsp;b &amp; c&shy;d <br> =20 %20 \u200b"},
  };
  for (const auto& [echoed, shown] : cases) EXPECT_EQ(r.redact(echoed), shown) << echoed;

  // A secret with characters other than ASCII, echoed in capitals or fullwidth.
  SecretRedactor wide;
  wide.add("schl\u00fcssel-\u00e4\u00f6\u00fc-key");
  EXPECT_EQ(wide.redact("k SCHL\u00dcSSEL-\u00c4\u00d6\u00dc-KEY"), "k [redacted]");
  EXPECT_EQ(wide.redact(R"(k schl\u00DCssel-\u00c4)"), "k [redacted]");
  EXPECT_EQ(wide.redact("k \uff53\uff43\uff48\uff4c\u00fc\uff53\uff53\uff45\uff4c"),
            "k [redacted]");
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

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// What a reader makes of an error text in one go, without tools beyond the eye and a text
// editor: JSON escapes read, HTML tags dropped and character references read, quoted-printable
// soft line breaks joined, invisible characters, white space and control characters dropped,
// fullwidth forms read as ASCII, and everything in lower case.
std::string as_a_reader_reads_it(const std::string& shown) {
  std::string text;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\\' && i + 1 < shown.size()) {
      const char e = shown[i + 1];
      if (e == 'u' && i + 6 <= shown.size()) {
        char32_t unit = std::stoul(shown.substr(i + 2, 4), nullptr, 16);
        i += 5;
        if (unit >= 0xD800 && unit < 0xDC00 && shown.compare(i + 1, 2, "\\u") == 0) {
          unit = 0x10000 + ((unit - 0xD800) << 10) +
                 (std::stoul(shown.substr(i + 3, 4), nullptr, 16) - 0xDC00);
          i += 6;
        }
        append_utf8(text, unit);
        continue;
      }
      const std::string_view from = "nrtbf\"\\/", to = "\n\r\t\b\f\"\\/";
      if (const size_t k = from.find(e); k != std::string_view::npos) {
        text.push_back(to[k]);
        ++i;
        continue;
      }
    }
    text.push_back(shown[i]);
  }
  static const std::regex soft_breaks("=\r?\n"), tags("</?[A-Za-z][^<>]*>"),
      references("&#([0-9]+);|&#[xX]([0-9a-fA-F]+);|&(shy|nbsp|ZeroWidthSpace);");
  text = std::regex_replace(text, soft_breaks, "");
  text = std::regex_replace(text, tags, "");
  std::string read;
  size_t last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), references);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    read += text.substr(last, m.position() - last);
    if (m[1].matched) {
      append_utf8(read, std::stoul(m[1].str()));
    } else if (m[2].matched) {
      append_utf8(read, std::stoul(m[2].str(), nullptr, 16));
    } else {
      append_utf8(read, m[3] == "shy" ? 0xAD : m[3] == "nbsp" ? 0xA0 : 0x200B);
    }
    last = m.position() + m.length();
  }
  read += text.substr(last);
  static const std::u32string dropped =
      U" \u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029"
      U"\u202f\u205f\u3000\u00ad\u180e\u200b\u200c\u200d\u200e\u200f\u202a\u202b\u202c\u202d"
      U"\u202e\u2060\u2061\u2062\u2063\u2064\u2066\u2067\u2068\u2069\ufeff";
  std::string out;
  for (size_t i = 0; i < read.size();) {
    const DecodedChar d = decode_utf8_at(read, i);
    i += d.length;
    char32_t c = d.code_point;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || dropped.find(c) != std::u32string::npos) continue;
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    append_utf8(out, c);
  }
  return out;
}

// `text` with each run of hex digits read as the bytes it spells, pairs counted from the run's
// `offset`-th digit.
std::string hex_read(const std::string& text, size_t offset) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end - i < 2) {
      out.push_back(text[i++]);
      continue;
    }
    size_t k = i;
    for (; k < i + offset && k < end; ++k) out.push_back(text[k]);
    for (; k + 2 <= end; k += 2) {
      out.push_back(static_cast<char>(std::tolower(std::stoi(text.substr(k, 2), nullptr, 16))));
    }
    out.append(text, k, end - k);
    i = end;
  }
  return out;
}

// `text` with each "=XX" read as the byte it spells.
std::string quoted_printable_read(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::tolower(std::stoi(text.substr(i + 1, 2), nullptr, 16))));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The longest run of `secret`'s characters (ignoring case) that a reader gets back from
// `shown`, reading it as it is, as hex or as quoted-printable.
size_t longest_run_read_back(const std::string& shown, const std::string& secret) {
  std::string lower = secret;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string read = as_a_reader_reads_it(shown);
  size_t longest = 0;
  for (const std::string& view :
       {read, hex_read(read, 0), hex_read(read, 1), quoted_printable_read(read)}) {
    longest = std::max(longest, longest_run_shown(view, lower));
  }
  return longest;
}

std::string each_character(const std::string& secret,
                           const std::function<std::string(unsigned char)>& spell) {
  std::string out;
  for (const char c : secret) out += spell(static_cast<unsigned char>(c));
  return out;
}

std::string fullwidth(unsigned char c) {
  std::string out;
  append_utf8(out, c >= 0x21 && c <= 0x7E ? char32_t{c} + 0xFEE0 : char32_t{c});
  return out;
}

// The ways a service has been seen to write a secret back, beyond control characters: split by
// characters that show as nothing or as blank, inside HTML, encoded once, or in another case.
struct EchoShape {
  const char* name;
  std::function<std::string(const std::string&)> echo;
};

std::vector<EchoShape> echo_shapes() {
  const auto cut = [](size_t piece, std::string separator) {
    return [=](const std::string& s) { return cut_into_pieces(s, piece, separator); };
  };
  const auto spelled = [](std::function<std::string(unsigned char)> spell) {
    return [=](const std::string& s) { return each_character(s, spell); };
  };
  return {
      {"zero-width space every 3", cut(3, "\u200b")},
      {"soft hyphen every 3", cut(3, "\u00ad")},
      {"word joiner every 5", cut(5, "\u2060")},
      {"zero-width joiner every 2", cut(2, "\u200d")},
      {"zero-width non-joiner every 4", cut(4, "\u200c")},
      {"byte order mark every 4", cut(4, "\ufeff")},
      {"left-to-right mark after every character", cut(1, "\u200e")},
      {"space every 4", cut(4, " ")},
      {"line break and 4 spaces every 6", cut(6, "\n    ")},
      {"no-break space every 4", cut(4, "\u00a0")},
      {"thin space every 5", cut(5, "\u2009")},
      {"ideographic space every 3", cut(3, "\u3000")},
      {"span tags around pieces of 4",
       [](const std::string& s) {
         return "<span>" + cut_into_pieces(s, 4, "</span><span>") + "</span>";
       }},
      {"wbr tag every 3", cut(3, "<wbr>")},
      {"br tag and line break every 6", cut(6, "<br>\n")},
      {"decimal character references",
       spelled([](unsigned char c) { return fmt::format("&#{};", c); })},
      {"hexadecimal character references",
       spelled([](unsigned char c) { return fmt::format("&#x{:x};", c); })},
      {"soft hyphen reference every 3", cut(3, "&shy;")},
      {"zero-width space reference every 4", cut(4, "&#8203;")},
      {"hex", spelled([](unsigned char c) { return fmt::format("{:02x}", c); })},
      {"hex in capitals", spelled([](unsigned char c) { return fmt::format("{:02X}", c); })},
      {"hex bytes apart", spelled([](unsigned char c) { return fmt::format("{:02x} ", c); })},
      {"quoted-printable", spelled([](unsigned char c) { return fmt::format("={:02X}", c); })},
      {"quoted-printable soft line break every 6", cut(6, "=\r\n")},
      {"fullwidth letters", spelled(fullwidth)},
      {"every other character fullwidth",
       [](const std::string& s) {
         std::string out;
         for (size_t i = 0; i < s.size(); ++i) {
           out += i % 2 ? fullwidth(static_cast<unsigned char>(s[i])) : std::string(1, s[i]);
         }
         return out;
       }},
      {"lower-case echo before the secret",
       [](const std::string& s) {
         std::string lower = s;
         for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         return lower + " (sent " + s + ")";
       }},
      {"upper-case echo",
       [](const std::string& s) {
         std::string upper = s;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }},
  };
}

// A 401 body that wrote the token or key back between invisible characters or blanks, inside
// HTML, hex- or quoted-printable-encoded, fullwidth or in lower case gave the whole secret back
// to anyone reading the error: only its characters as they are (or escaped) were looked for.
// Each shape, in a plain body and in a JSON body (non-ASCII written as \uXXXX), from both
// providers, through a real HTTP server that echoes the Authorization header it got.
TEST_F(HostedSecretsTest, SecretEchoedInvisiblySplitEncodedOrInAnotherCaseWasReadable) {
  const std::vector<EchoShape> shapes = echo_shapes();
  const EchoShape* shape = nullptr;
  bool as_json = false;
  HttpTestServer server([&](const HttpTestRequest& r) {
    std::string sent = r.header("authorization").value_or("");
    if (sent.starts_with("Bearer ")) sent.erase(0, 7);
    const std::string message = "Invalid token: " + shape->echo(sent);
    HttpTestResponse response = json_response(
        as_json ? R"({"error":{"message":)" + Json(message).dump(-1, ' ', true) + "}}" : message,
        401);
    if (!as_json) response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    return response;
  });
  const std::string token = "tok-SECRET-4242-abcd";
  const std::string key = "sk-proj-A1b2C3d4E5f6G7h8";
  const auto read = [](const Json&) -> Status { return {}; };
  for (const EchoShape& each : shapes) {
    shape = &each;
    for (const bool json : {false, true}) {
      as_json = json;
      const Status hosted = exchange(server, token);
      const Status openai =
          responses_exchange({key, "gpt-test"}, {"system", "user", "schema", Json::object()}, read,
                             "{}", transport_to(server));
      for (const auto& [provider, status, secret] :
           {std::tuple{"hosted", &hosted, &token}, std::tuple{"OpenAI", &openai, &key}}) {
        const std::string where =
            fmt::format("{} ({} body, {})", each.name, json ? "JSON" : "plain", provider);
        ASSERT_FALSE(status->ok()) << where;
        const std::string& error = status->error();
        // The words around the secret stay readable.
        EXPECT_TRUE(error.starts_with("AI request failed with 401 Unauthorized: "))
            << where << ": " << error;
        EXPECT_NE(error.find("Invalid token: "), std::string::npos) << where << ": " << error;
        const size_t run = longest_run_read_back(error, *secret);
        EXPECT_LT(run, kShortestRedactedSecret)
            << where << ": a reader gets back " << run << " characters of the secret in a row"
            << (run == secret->size() ? " (the whole secret)" : "") << ": " << error;
      }
    }
  }
}

}  // namespace
}  // namespace pindor
