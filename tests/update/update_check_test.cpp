/*
 * Tests semantic version parsing and precedence, then check_for_update against local TLS test
 * servers that return canned manifests. A table case starts one server per response, in order, and
 * passes their URLs as the endpoint list while 0.2.1 is running. The outcome is an exact error, an
 * offer of a version, or success with no offer. The other tests cover transport errors, the stall
 * and overall limits, and header values. Proxies are cleared first so that requests go straight to
 * the loopback servers.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include "update/semantic_version.h"
#include "update/update_fixture.h"

namespace pindor::update {
namespace {

using pindor::testing::HttpTestRequest;
using pindor::testing::HttpTestResponse;
using pindor::testing::HttpTestServer;
using pindor::testing::json_response;

TEST(SemanticVersionTest, PrecedenceFollowsSemVer) {
  // Each version ranks below the next one.
  const std::vector<std::string> ordered = {
      "0.2.0",        "0.2.1",         "0.2.2-alpha", "0.2.2-alpha.1", "0.2.2-alpha.beta",
      "0.2.2-beta.2", "0.2.2-beta.11", "0.2.2-rc.1",  "0.2.2",         "0.10.0",
      "1.0.0"};
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    auto a = parse_semantic_version(ordered[i]);
    auto b = parse_semantic_version(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i];
    EXPECT_LT(compare_precedence(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
  }
  // Build metadata after "+" takes no part in precedence.
  EXPECT_EQ(
      compare_precedence(*parse_semantic_version("1.0.0+b1"), *parse_semantic_version("1.0.0+b2")),
      0);
  // Refused: a missing patch number, leading zeros in a number or pre-release identifier, an empty
  // pre-release, a "v" prefix, a fourth number, and the empty string.
  for (const char* bad : {"1.2", "01.2.3", "1.2.3-01", "1.2.3-", "v1.2.3", "1.2.3.4", ""}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

// With neither `offered` nor `error` set, the check must succeed and offer nothing.
struct CheckCase {
  std::string name;
  std::vector<HttpTestResponse> responses;  // one endpoint each
  std::optional<std::string> offered;       // the offered version, when an offer is expected
  std::optional<std::string> error;         // the exact failure text, when expected
};

HttpTestResponse manifest(const std::string& body, int status = 200) {
  return json_response(body, status);
}

const std::string kPlatforms =
    R"("platforms":{"linux-x86_64":{"url":"https://x/a.tar.gz","signature":"c2ln"}})";

TEST(UpdateCheckTest, ResponsesGiveTheirAnswerOrExactText) {
  testing::clear_proxies();
  // Against 0.2.1, the same version, an older one and 0.2.1-rc.1 (which ranks below 0.2.1) are not
  // offered, while 0.2.2-rc.1 is. A 204 from the first endpoint ends the check with no offer, a
  // 500 moves on to the next endpoint, and a manifest with "name" but no "version" is offered by
  // its name.
  const std::vector<CheckCase> cases = {
      {"v0.2.2 is offered", {manifest(R"({"version":"v0.2.2",)" + kPlatforms + "}")}, "0.2.2", {}},
      {"the running version", {manifest(R"({"version":"0.2.1",)" + kPlatforms + "}")}, {}, {}},
      {"an older version", {manifest(R"({"version":"0.2.0",)" + kPlatforms + "}")}, {}, {}},
      {"a pre-release of the next",
       {manifest(R"({"version":"0.2.2-rc.1",)" + kPlatforms + "}")},
       "0.2.2-rc.1",
       {}},
      {"a pre-release of the running",
       {manifest(R"({"version":"0.2.1-rc.1",)" + kPlatforms + "}")},
       {},
       {}},
      {"204 first, second unasked",
       {manifest("", 204), manifest(R"({"version":"9.0.0",)" + kPlatforms + "}")},
       {},
       {}},
      {"a lone 500",
       {manifest("{}", 500)},
       {},
       "Could not fetch a valid release JSON from the remote"},
      {"500 then a good one",
       {manifest("{}", 500), manifest(R"({"name":"0.3.0",)" + kPlatforms + "}")},
       "0.3.0",
       {}},
      {"not JSON", {manifest("<html>")}, {}, "the updater response is not valid JSON"},
      {"bad pub_date",
       {manifest(R"({"version":"0.2.2","pub_date":"yesterday",)" + kPlatforms + "}")},
       {},
       "the `pub_date` field of the updater response is not an RFC 3339 time: yesterday"},
      {"no url",
       {manifest(R"({"version":"0.2.2","signature":"c2ln"})")},
       {},
       "the `url` field was not set on the updater response"},
      {"no signature",
       {manifest(R"({"version":"0.2.2","url":"https://x/a"})")},
       {},
       "the `signature` field was not set on the updater response"},
      {"no platforms: top-level url and signature",
       {manifest(R"({"version":"0.2.2","url":"https://x/a","signature":"c2ln"})")},
       "0.2.2",
       {}},
      {"no key of ours",
       {manifest(
           R"({"version":"0.2.2","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})")},
       {},
       "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object"},
      {"not a SemVer version",
       {manifest(R"({"version":"0.2",)" + kPlatforms + "}")},
       {},
       "the `version` field of the updater response is not a semantic version: 0.2"},
      {"over 1 MiB",
       {manifest(R"({"version":"0.2.2","notes":")" + std::string(1 << 20, 'x') + "\"}")},
       {},
       "the updater response is larger than 1 MiB"},
  };
  const auto running = *parse_semantic_version("0.2.1");
  for (const auto& c : cases) {
    // The servers live only for this iteration, so each case gets fresh ports and request logs.
    std::vector<std::unique_ptr<HttpTestServer>> servers;
    std::vector<std::string> endpoints;
    for (const auto& r : c.responses) {
      // `r` is captured by copy, so each server keeps its own response after the loop variable
      // moves on.
      servers.push_back(std::make_unique<HttpTestServer>([r](const HttpTestRequest&) { return r; },
                                                         testing::certificate()));
      endpoints.push_back(servers.back()->url("/assets/installers/pindor/latest.json"));
    }
    auto got = check_for_update(endpoints, running, {}, testing::test_transport());
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
      if (c.offered) {
        ASSERT_TRUE(got->has_value()) << c.name;
        EXPECT_EQ((**got).manifest.version.text(), *c.offered) << c.name;
      } else {
        EXPECT_FALSE(got->has_value()) << c.name;
      }
    }
    // Tied to that case's name: the second server must have had no request, which shows the 204
    // stopped the walk through the endpoints.
    if (c.name == "204 first, second unasked") {
      EXPECT_EQ(servers[1]->requests().size(), 0u);
      EXPECT_EQ(servers[0]->requests()[0].header("accept"), "application/json");
    }
  }
}

TEST(UpdateCheckTest, TransportFailuresBecomeTheLastErrorAndStatusesDoNot) {
  testing::clear_proxies();
  const auto running = *parse_semantic_version("0.2.1");
  const auto check = [&](std::vector<std::string> endpoints) {
    return check_for_update(endpoints, running, {}, testing::test_transport());
  };
  HttpTestServer good([](const HttpTestRequest&) { return json_response("{}"); },
                      testing::certificate());
  HttpTestServer failing([](const HttpTestRequest&) { return json_response("{}", 500); },
                         testing::certificate());
  HttpTestServer stalled(
      [](const HttpTestRequest&) {
        HttpTestResponse r = json_response("{\"version\":\"0.2.2\"}");
        r.stall_after_body_bytes = 3;
        return r;
      },
      testing::certificate());
  // A loopback port with nothing listening, so the connection is refused.
  const std::string closed =
      "https://localhost:" + std::to_string(pindor::testing::unused_loopback_port()) + "/m.json";

  auto refused = check({closed});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("error sending request for url (" + closed + ")"))
      << refused.error();
  // A later status outside 2xx does not replace the earlier transport error.
  auto then_500 = check({closed, failing.url("/m.json")});
  ASSERT_FALSE(then_500.ok());
  // (curl's text names the milliseconds the attempt took, so only its start is compared.)
  EXPECT_TRUE(then_500.error().starts_with("error sending request for url (" + closed + ")"))
      << then_500.error();

  // The certificate names "localhost", not 127.0.0.1.
  auto wrong_host = check({"https://127.0.0.1:" + std::to_string(good.port()) + "/m.json"});
  ASSERT_FALSE(wrong_host.ok());
  EXPECT_NE(wrong_host.error().find("error sending request"), std::string::npos);

  // The server is up, but the http scheme is refused.
  auto plain = check({"http://127.0.0.1:" + std::to_string(good.port()) + "/m.json"});
  ASSERT_FALSE(plain.ok());
  EXPECT_NE(plain.error().find("only https addresses are allowed"), std::string::npos);

  // A manifest that stops arriving fails after the stall limit instead of hanging. (Only here
  // is the limit short: a busy machine may hold up any reply for longer.)
  TransportSettings short_stall = testing::test_transport();
  short_stall.stall_limit = std::chrono::milliseconds(400);
  auto stall = check_for_update({stalled.url("/m.json")}, running, {}, short_stall);
  ASSERT_FALSE(stall.ok());
  EXPECT_NE(stall.error().find("no data received for 400 ms"), std::string::npos) << stall.error();

  // An empty endpoint list fails with its own text, without sending any request.
  EXPECT_EQ(check({}).error(), "Updater does not have any endpoints set.");
}

// A server that sends one byte now and then never let the no-data limit fire, and the check
// ran for ever (here: 10,000 bytes 50 ms apart, over 8 minutes); it now ends at the check's
// overall limit, even when the caller's own time-out is longer. The limit leaves the reply's
// head time to arrive on a busy machine, so that the check ends while it trickles.
TEST(UpdateCheckTest, ACheckThatTricklesForeverEndsAtItsOverallLimit) {
  testing::clear_proxies();
  HttpTestServer trickling(
      [](const HttpTestRequest&) {
        HttpTestResponse r = json_response("{" + std::string(10000, ' ') + "}");
        r.trickle_interval = std::chrono::milliseconds(50);
        return r;
      },
      testing::certificate());
  TransportSettings transport = testing::test_transport();  // no data for 30 s fails
  // 10,000 bytes at one per 50 ms would take 500 s. The 3 s check limit lies below both the 30 s
  // no-data limit and the 10-minute request time-out, so it is the limit that fires.
  transport.check_limit = std::chrono::seconds(3);
  RequestOptions request;
  request.timeout = std::chrono::minutes(10);
  auto got = check_for_update({trickling.url("/m.json")}, *parse_semantic_version("0.2.1"), request,
                              transport);
  ASSERT_FALSE(got.ok());
  // The exact text says that the time ran out while the body was being read.
  EXPECT_EQ(got.error(), "error reading response body: operation timed out");
}

TEST(UpdateCheckTest, HeadersWithLineBreaksAreRefusedAndOthersSent) {
  testing::clear_proxies();
  HttpTestServer server([](const HttpTestRequest&) { return json_response("", 204); },
                        testing::certificate());
  const auto running = *parse_semantic_version("0.2.1");
  RequestOptions request;
  request.headers = {{"X-Channel", "beta"}};
  // The 204 means no update, so the check succeeds; this first request shows a plain header value
  // is sent.
  ASSERT_TRUE(check_for_update({server.url("/m")}, running, request, testing::test_transport()));
  EXPECT_EQ(server.requests().at(0).header("x-channel"), "beta");
  // A CR LF that would start a second header, a NUL inside the value (built with its length so the
  // NUL stays), and a bare LF.
  for (const std::string& bad :
       std::vector<std::string>{"a\r\nX-Evil: 1", std::string("a\0b", 3), "a\nb"}) {
    request.headers = {{"X-Channel", bad}};
    auto got = check_for_update({server.url("/m")}, running, request, testing::test_transport());
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find("invalid value for header X-Channel"), std::string::npos);
  }
  // Only the first, valid request reached the server: values with line breaks or NUL are refused
  // before anything is sent.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace pindor::update
