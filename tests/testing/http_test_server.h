// A real HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests that stand in for a
// web service. It serves one connection at a time on its own thread, answers each request
// through the handler and closes the connection; replies can be delayed or stalled part-way
// to provoke time-outs. The destructor wakes any stall, stops the thread and joins it.
//
// Thread safety: the handler runs on the server thread; requests() may be called from any
// thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pindor::testing {

struct HttpTestRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (compared ignoring ASCII case), none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpTestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Wait this long before answering at all (a slow service).
  std::chrono::milliseconds delay{0};
  // Send the status, headers and only this many body bytes, then stall (a reply that stops
  // arriving). Content-Length still announces the whole body.
  std::optional<size_t> stall_after_body_bytes;
  // Send only this many body bytes, then close (a body cut short).
  std::optional<size_t> close_after_body_bytes;
  // Send the body one byte at a time, this long apart (a server that keeps a transfer alive
  // without ever finishing it).
  std::optional<std::chrono::milliseconds> trickle_interval;
  // Announce no Content-Length; the body ends when the connection closes.
  bool omit_content_length = false;
};

// A self-signed certificate for "localhost" made with the openssl tool, and its key; the
// certificate is also the CA file a client trusts.
struct TestCertificate {
  std::string cert_file;
  std::string key_file;
};
// Writes cert.pem and key.pem into `folder` (made once per test program is enough).
TestCertificate make_test_certificate(const std::string& folder);

class HttpTestServer {
 public:
  using Handler = std::function<HttpTestResponse(const HttpTestRequest&)>;

  // Listens on `port`, or on an ephemeral one when 0; throws when it is taken.
  explicit HttpTestServer(Handler handler, uint16_t port = 0);
  // Serves https with `tls`; url() then names "https://localhost:{port}".
  HttpTestServer(Handler handler, const TestCertificate& tls, uint16_t port = 0);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" (or "https://localhost:{port}") followed by `path`.
  std::string url(std::string_view path = "") const;
  std::vector<HttpTestRequest> requests() const;

 private:
  void serve();
  void handle(int client);
  // Sleeps up to `d`; false when the server is stopping.
  bool pause(std::chrono::milliseconds d);

  Handler handler_;
  void* tls_ = nullptr;  // SSL_CTX when serving https
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the accept loop
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;                  // guarded by mu_
  std::vector<HttpTestRequest> requests_;  // guarded by mu_
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound and released again), for refused
// connections.
uint16_t unused_loopback_port();

// A JSON reply with status 200 (or `status`).
HttpTestResponse json_response(std::string body, int status = 200);

}  // namespace pindor::testing
