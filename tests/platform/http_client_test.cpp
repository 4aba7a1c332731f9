#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "testing/http_test_server.h"

namespace pindor::platform {
namespace {

using namespace std::chrono_literals;
using pindor::testing::HttpTestRequest;
using pindor::testing::HttpTestResponse;
using pindor::testing::HttpTestServer;
using pindor::testing::json_response;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy from the environment would take the loopback requests elsewhere.
    for (const char* v :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(v);
    }
  }
};

uint16_t closed_port() { return pindor::testing::unused_loopback_port(); }

TEST_F(HttpClientTest, PostsBodyAndHeadersAndReturnsTheReply) {
  HttpTestServer server([](const HttpTestRequest&) { return json_response("{\"ok\":true}"); });
  HttpPostRequest req{server.url("/ai/x"),
                      {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0k"}},
                      "{\"a\":1}"};
  auto reply = http_post(req);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->content_type, "application/json");
  ASSERT_TRUE(reply->body.ok());
  EXPECT_EQ(*reply->body, "{\"ok\":true}");

  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/ai/x");
  EXPECT_EQ(got[0].body, "{\"a\":1}");
  EXPECT_EQ(got[0].header("content-type"), "application/json");
  EXPECT_EQ(got[0].header("authorization"), "Bearer t0k");
  EXPECT_FALSE(got[0].header("expect").has_value());
}

TEST_F(HttpClientTest, EveryStatusComesBackWithItsBodyAndRedirectsAreNotFollowed) {
  HttpTestServer target([](const HttpTestRequest&) { return json_response("{}"); });
  for (int status : {201, 204, 299, 301, 302, 307, 400, 404, 429, 500, 503, 599}) {
    HttpTestServer server([&](const HttpTestRequest&) {
      HttpTestResponse r =
          json_response(status == 204 ? "" : "body " + std::to_string(status), status);
      r.headers.emplace_back("Location", target.url("/elsewhere"));
      return r;
    });
    auto reply = http_post({server.url("/p"), {}, "{}"});
    ASSERT_TRUE(reply.ok()) << status << ": " << reply.error();
    EXPECT_EQ(reply->status, status);
    ASSERT_TRUE(reply->body.ok()) << status;
    EXPECT_EQ(*reply->body, status == 204 ? "" : "body " + std::to_string(status));
  }
  EXPECT_TRUE(target.requests().empty());
}

TEST_F(HttpClientTest, TimeOutWhileWaitingForTheReplyIsASendingFailure) {
  HttpTestServer server([](const HttpTestRequest&) {
    HttpTestResponse r = json_response("{}");
    r.delay = 5s;
    return r;
  });
  const auto start = std::chrono::steady_clock::now();
  auto reply = http_post({server.url("/slow"), {}, "{}"}, {.timeout = 200ms});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(),
            "error sending request for url (" + server.url("/slow") + "): operation timed out");
}

TEST_F(HttpClientTest, TimeOutWhileReadingTheBodyIsAReadingFailure) {
  HttpTestServer server([](const HttpTestRequest&) {
    HttpTestResponse r = json_response("{\"suggestions\": []}");
    r.stall_after_body_bytes = 5;
    return r;
  });
  // Long enough for the headers to arrive on a busy machine: the body's stall is what times out.
  auto reply = http_post({server.url("/stall"), {}, "{}"}, {.timeout = 1500ms});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  ASSERT_FALSE(reply->body.ok());
  EXPECT_EQ(reply->body.error(), "error reading response body: operation timed out");
}

TEST_F(HttpClientTest, ReadingHasItsOwnTimeOutAfterASlowStart) {
  // 1 s to the headers and then a stalled body: with one shared 2 s budget the read would be
  // cut at 1 s; with a fresh one it runs its full 2 s. (The headers have a second to spare on
  // a busy machine.)
  HttpTestServer server([](const HttpTestRequest&) {
    HttpTestResponse r = json_response("0123456789");
    r.delay = 1s;
    r.stall_after_body_bytes = 2;
    return r;
  });
  const auto start = std::chrono::steady_clock::now();
  auto reply = http_post({server.url("/"), {}, "{}"}, {.timeout = 2s});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_FALSE(reply->body.ok());
  EXPECT_GE(took, 3s);
}

TEST_F(HttpClientTest, BodyLargerThanTheCapIsAReadingFailure) {
  HttpTestServer server([](const HttpTestRequest& r) {
    return json_response(std::string(r.body == "big" ? (9u << 20) : 1000u, 'x'));
  });
  auto at_cap = http_post({server.url("/"), {}, "small"}, {.max_body_bytes = 1000});
  ASSERT_TRUE(at_cap.ok());
  ASSERT_TRUE(at_cap->body.ok());
  EXPECT_EQ(at_cap->body->size(), 1000u);

  auto over = http_post({server.url("/"), {}, "small"}, {.max_body_bytes = 999});
  ASSERT_TRUE(over.ok());
  ASSERT_FALSE(over->body.ok());
  EXPECT_EQ(over->body.error(), "error reading response body: the body is larger than 999 bytes");

  auto huge = http_post({server.url("/"), {}, "big"});
  ASSERT_TRUE(huge.ok());
  ASSERT_FALSE(huge->body.ok());
  EXPECT_EQ(huge->body.error(), "error reading response body: the body is larger than 8 MiB");
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAddressesAreUsed) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"file:///etc/passwd", "invalid URL: scheme \"file\" is not http or https"},
      {"FILE:///etc/passwd", "invalid URL: scheme \"file\" is not http or https"},
      {"ftp://127.0.0.1/x", "invalid URL: scheme \"ftp\" is not http or https"},
      {"gopher://127.0.0.1/x", "invalid URL: scheme \"gopher\" is not http or https"},
      {"127.0.0.1/ai", "invalid URL: Bad scheme"},
      {"", "invalid URL: Bad scheme"},
      {"http://exa mple.com/x", "invalid URL: Bad hostname"},
  };
  for (const auto& c : cases) {
    auto reply = http_post({c.url, {}, "{}"});
    ASSERT_FALSE(reply.ok()) << c.url;
    EXPECT_EQ(reply.error(), c.error) << c.url;
  }
}

TEST_F(HttpClientTest, ConnectionRefusedIsASendingFailure) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/ai";
  auto reply = http_post({url, {}, "{}"});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().rfind("error sending request for url (" + url + "): ", 0), 0u)
      << reply.error();
}

TEST_F(HttpClientTest, CredentialsInTheAddressAreNeverShown) {
  const std::string port = std::to_string(closed_port());
  const std::string url = "http://ann:s3cretpw@127.0.0.1:" + port + "/prod?key=s3cretkey#frag";
  EXPECT_EQ(url_for_display(url), "http://127.0.0.1:" + port + "/prod");
  auto reply = http_post({url, {{"Authorization", "Bearer s3crettoken"}}, "{}"});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().find("s3cret"), std::string::npos) << reply.error();
  EXPECT_NE(reply.error().find("http://127.0.0.1:" + port + "/prod"), std::string::npos);
}

TEST_F(HttpClientTest, HeaderValueWithALineBreakIsNeverSent) {
  HttpTestServer server([](const HttpTestRequest&) { return json_response("{}"); });
  for (const std::string& value :
       {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto reply = http_post({server.url("/"), {{"Authorization", value}}, "{}"});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().find(value), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpReasonPhraseTest, StandardPhrasesAndUnknownCodes) {
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(http_reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(http_reason_phrase(199), std::nullopt);
  EXPECT_EQ(http_reason_phrase(599), std::nullopt);
}

TEST(HttpBodyTextTest, DecodesTheDeclaredCharsetAndReplacesBadBytes) {
  struct Case {
    std::string body;
    std::string content_type;
    std::string text;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "text/plain; charset=UTF-8", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=\"latin1\"; format=flowed", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain", "caf\xEF\xBF\xBD"},
      {"caf\xE9", "text/plain; charset=no-such-charset", "caf\xEF\xBF\xBD"},
      {"a\x82\xA0z\x81", "text/plain; charset=shift_jis", "a\xE3\x81\x82z\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_body_text(c.body, c.content_type), c.text) << c.content_type;
  }
}

}  // namespace
}  // namespace pindor::platform
