/*
 * Tests download_update against local TLS test servers. It checks the returned bytes and the JSON
 * events passed to the sink: Started with contentLength or null, Progress events with chunk
 * lengths, then Finished. It also covers the overall download limit and the failure texts.
 */
#include "update/update_download.h"

#include <gtest/gtest.h>

#include "update/update_fixture.h"

namespace pindor::update {
namespace {

using pindor::testing::HttpTestRequest;
using pindor::testing::HttpTestResponse;
using pindor::testing::HttpTestServer;

HttpTestResponse bytes(std::string body) {
  HttpTestResponse r;
  r.body = std::move(body);
  return r;
}

// Records every event the sink receives. The sink captures `this`, so an Events must outlive any
// download that uses its sink.
struct Events {
  std::vector<OrderedJson> seen;
  DownloadEvents sink() {
    return [this](const OrderedJson& e) { seen.push_back(e); };
  }
  size_t progress_total() const {
    size_t n = 0;
    for (const auto& e : seen) {
      if (e["event"] == "Progress") n += e["data"]["chunkLength"].get<size_t>();
    }
    return n;
  }
};

TEST(UpdateDownloadTest, EventsWithAndWithoutContentLength) {
  testing::clear_proxies();
  const std::string body(300000, 'a');
  // Without a Content-Length header, Started reports a null contentLength while the body still
  // arrives whole.
  for (bool announce : {true, false}) {
    HttpTestServer server(
        [&](const HttpTestRequest&) {
          HttpTestResponse r = bytes(body);
          r.omit_content_length = !announce;
          return r;
        },
        testing::certificate());
    Events events;
    auto got =
        download_update(server.url("/a.tar.gz"), {}, testing::test_transport(), events.sink());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, body);
    // At least Started, one Progress and Finished.
    ASSERT_GE(events.seen.size(), 3u);
    EXPECT_EQ(events.seen.front().dump(),
              announce ? R"({"event":"Started","data":{"contentLength":300000}})"
                       : R"({"event":"Started","data":{"contentLength":null}})");
    EXPECT_EQ(events.seen.back().dump(), R"({"event":"Finished"})");
    // Adding up the Progress events' chunkLength values must give all 300,000 bytes: no chunk is
    // missed or counted twice.
    EXPECT_EQ(events.progress_total(), body.size());
    EXPECT_EQ(server.requests().at(0).header("accept"), "application/octet-stream");
  }
}

// The download had no overall limit: a server trickling one byte now and then kept it
// running for ever (here: 10,000 bytes 50 ms apart, over 8 minutes). It ends at the download
// limit, even when the caller's time-out is longer; the limit leaves the reply's head time to
// arrive on a busy machine, so that the download ends while it trickles.
TEST(UpdateDownloadTest, ADownloadThatTricklesForeverEndsAtItsOverallLimit) {
  testing::clear_proxies();
  HttpTestServer trickling(
      [](const HttpTestRequest&) {
        HttpTestResponse r = bytes(std::string(10000, 'x'));
        r.trickle_interval = std::chrono::milliseconds(50);
        return r;
      },
      testing::certificate());
  TransportSettings transport = testing::test_transport();
  // The 3 s download limit is far below the 500 s the trickle would take (10,000 bytes at one per
  // 50 ms) and below the 10-minute request time-out.
  transport.download_limit = std::chrono::seconds(3);
  RequestOptions request;
  request.timeout = std::chrono::minutes(10);
  Events events;
  auto got = download_update(trickling.url("/a.tar.gz"), request, transport, events.sink());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "error reading response body: operation timed out");
  // Some bytes had arrived, so the limit fired while the body was trickling in, not while waiting
  // for the reply's head.
  EXPECT_GT(events.progress_total(), 0u);
}

TEST(UpdateDownloadTest, FailuresNameTheirCause) {
  testing::clear_proxies();
  HttpTestServer missing([](const HttpTestRequest&) { return HttpTestResponse{404}; },
                         testing::certificate());
  HttpTestServer cut(
      [](const HttpTestRequest&) {
        HttpTestResponse r = bytes(std::string(10000, 'b'));
        r.close_after_body_bytes = 100;
        return r;
      },
      testing::certificate());
  HttpTestServer huge(
      [](const HttpTestRequest&) {
        HttpTestResponse r = bytes("");
        r.omit_content_length = true;
        // The server's own Content-Length is turned off so that only this one is sent: 256 MiB
        // plus one byte (268,435,457), one over the cap, with no body behind it.
        r.headers.emplace_back("Content-Length", std::to_string((size_t{256} << 20) + 1));
        return r;
      },
      testing::certificate());
  HttpTestServer plain_redirect(
      [](const HttpTestRequest&) {
        HttpTestResponse r{302};
        // An http Location, so following the redirect leaves https.
        r.headers.emplace_back("Location", "http://127.0.0.1:9/a.tar.gz");
        return r;
      },
      testing::certificate());
  struct Case {
    std::string name, url, error;
  };
  const std::vector<Case> cases = {
      {"404", missing.url("/a"), "Download request failed with status: 404 Not Found"},
      {"cut short", cut.url("/a"), "error reading response body: "},
      {"over the cap", huge.url("/a"), "The update archive is larger than 256 MiB."},
      {"an http url", "http://127.0.0.1:9/a.tar.gz",
       "refused to fetch http://127.0.0.1:9/a.tar.gz"},
      {"a redirect to http", plain_redirect.url("/a"), "error sending request for url"},
  };
  for (const auto& c : cases) {
    Events events;
    auto got = download_update(c.url, {}, testing::test_transport(), events.sink());
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_TRUE(got.error().starts_with(c.error)) << c.name << ": " << got.error();
    // No failed download may report Finished.
    for (const auto& e : events.seen) EXPECT_NE(e["event"], "Finished") << c.name;
  }
}

}  // namespace
}  // namespace pindor::update
